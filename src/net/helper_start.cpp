#include "src/net/helper_start.hpp"

#include "platform/text/unicode_case.hpp"
#include "src/net/helper_events.hpp"
#include "src/net/network.hpp"
#include "src/net/status.hpp"

#include <system_error>
#include <thread>

namespace lumenfold::net {
namespace {

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

} // namespace

std::string node_name_from(std::string_view computer_name) {
    // Every byte of a non-ASCII character is a separator too, and separators collapse, so
    // working on bytes gives the result that working on characters would.
    const std::string lower = text::lowercase_full_utf8(computer_name);
    std::string name;
    bool separator = false;
    for (const char c : lower) {
        if (!ascii_alnum(c)) {
            separator = !name.empty();
            continue;
        }
        if (separator) name += '-';
        separator = false;
        name += c;
    }
    if (name.empty()) name = "device";
    return name + "-app";
}

std::string computer_name(os::Environment& env) {
    // A variable set to the empty text counts as set.
    if (auto name = env.var("COMPUTERNAME")) return *name;
    if (auto name = env.var("HOSTNAME")) return *name;
    if (auto name = env.kernel_host_name()) return *name;
    return "device";
}

std::vector<std::string> helper_arguments(std::string_view node_name, const std::filesystem::path& state_dir) {
    return {"client",           "--control",     COORDINATION_SERVER, "--hostname",      std::string(node_name),
            "--control-listen", CONTROL_ADDRESS, "--state",           state_dir.string()};
}

void start_network_helper(shell::App& app) {
    const auto& os = app.os();

    // The helper program beside ours.
    std::optional<std::filesystem::path> helper;
    if (auto dir = os.env->program_dir(); dir && !dir->empty()) {
        std::error_code ec;
        auto path = *dir / HELPER_FILE_NAME;
        if (std::filesystem::status(path, ec).type() != std::filesystem::file_type::not_found && !ec) helper = path;
    }
    if (!helper || os.processes == nullptr) {
        update_and_publish(app, [](NetworkStatus& s) { s.state = "Off"; });
        app.log(shell::Level::Info, LOG_TARGET, "[net] no network helper in this build");
        return;
    }

    // A helper that already answers on the control address is reused, and not ours to watch.
    if (os.tcp != nullptr && os.tcp->connect(CONTROL_ADDRESS, PROBE_TIMEOUT)) {
        update_and_publish(app, [](NetworkStatus& s) { s.state = "Running"; });
        app.log(shell::Level::Info, LOG_TARGET, "[net] reusing the network helper that is already running");
        return;
    }

    // The helper's state folder; the helper makes it when it needs it.
    auto data = app.app_data_dir();
    if (!data) {
        update_and_publish(app, [&](NetworkStatus& s) { s.error = data.error(); });
        return;
    }

    // Started with this computer's node name and the state folder.
    os::Command command{.program = *helper, .argv = {helper->string()}};
    const auto args = helper_arguments(node_name_from(computer_name(*os.env)), *data / "net");
    command.argv.insert(command.argv.end(), args.begin(), args.end());
    auto started = os.processes->spawn(command);
    if (!started) {
        update_and_publish(app, [&](NetworkStatus& s) {
            s.state = "Stopped";
            s.error = "Couldn't start the network helper: " + started.error();
        });
        return;
    }

    // "Starting" goes out before the reader can publish anything of the new helper.
    update_and_publish(app, [](NetworkStatus& s) {
        s.state = "Starting";
        s.error.reset();
    });
    auto output = std::move(started->out);
    {
        auto& network = network_of(app);
        std::lock_guard lock(network.child_mutex);
        network.child = std::move(started->process);
    }
    try {
        // The reader holds a share of the record and of the Quit flag: the application may let go
        // of them while the reader is still on its last lines.
        window::quitting_of(app);
        std::thread([&app, record = app.share_state<Network>(), quitting = app.share_state<window::Quitting>(),
                     output = std::move(output)]() mutable {
            read_helper_events(std::move(output), app, *quitting);
        }).detach();
    } catch (const std::system_error&) {
        // Without a reader nobody hears the helper's output: it ends when the pipe is gone, and
        // the status says so.
        update_and_publish(app, [](NetworkStatus& s) { s.state = "Stopped"; });
    }
}

void stop_started_helper(shell::App& app) {
    auto* network = app.try_get_state<Network>();
    if (network == nullptr) return;
    std::unique_ptr<os::ChildProcess> child;
    {
        std::lock_guard lock(network->child_mutex);
        child = std::move(network->child);
    }
    if (!child) return;
    child->kill();
    (void)child->wait();
}

} // namespace lumenfold::net
