#include "src/hosts/address.hpp"

#include "src/hosts/grant.hpp"
#include "src/hosts/host_file.hpp"
#include "src/hosts/hosts.hpp"
#include "src/hosts/hosts_setup.hpp"
#include <algorithm>

#include "platform/os/atomic_file.hpp"
#include "src/window/main_window.hpp"

namespace lumenfold::hosts {
namespace {

Hosts& host_state(shell::App& app) { return app.get_state<Hosts>(HOSTS_TYPE_PATH); }

HostList snapshot_hosts(const Hosts& hosts) {
    std::lock_guard lock(hosts.list_mutex);
    return hosts.list;
}

shell::Json answer_host_list(const HostList& list) {
    // Keys sort as "current", "hosts": the order the page and the file use.
    shell::Json value;
    value["current"] = list.current ? shell::Json(*list.current) : shell::Json(nullptr);
    value["hosts"] = list.hosts;
    return value;
}

// Called with the list lock held, so two saves never interleave.
void save_host_list(shell::App& app, const Hosts& hosts, const HostList& list) {
    if (!hosts.path) return;
    if (auto saved = os::replace_file(*hosts.path, write_host_list(list)); !saved)
        app.log(shell::Level::Warn, "lumenfold_lib::hosts", "[hosts] could not save: " + saved.error());
}

} // namespace

Result<shell::Json> get_hosts(shell::App& app) { return answer_host_list(snapshot_hosts(host_state(app))); }

Result<shell::Json> forget_host(shell::App& app, const std::string& url) {
    auto& hosts = host_state(app);
    bool cleared = false;
    {
        std::lock_guard lock(hosts.list_mutex);
        std::erase(hosts.list.hosts, url);
        if (hosts.list.current == url) {
            hosts.list.current.reset();
            cleared = true;
        }
        save_host_list(app, hosts, hosts.list);
    }
    if (cleared) withdraw_host_grant(app);
    return answer_host_list(snapshot_hosts(hosts));
}

Result<shell::Json> connect_host(shell::App& app, const std::string& url) {
    const text::Url address = LF_TRY(check_host_address(url));
    const auto origin = address.origin().serialize();

    auto& hosts = host_state(app);
    {
        std::lock_guard lock(hosts.list_mutex);
        hosts.list.current = origin;
        if (std::ranges::find(hosts.list.hosts, origin) == hosts.list.hosts.end()) hosts.list.hosts.push_back(origin);
        save_host_list(app, hosts, hosts.list);
    }
    grant_host(app, address);
    LF_TRY(window::open_in_main_window(app, origin));
    return shell::Json(origin);
}

std::optional<std::string> setup_hosts(shell::App& app) {
    auto state = std::make_shared<Hosts>();
    if (auto dir = app.app_data_dir()) {
        state->path = *dir / "hosts.json";
        if (auto read = read_host_list(*state->path)) {
            state->list = std::move(*read);
        } else {
            app.log(shell::Level::Warn, "lumenfold_lib::hosts", "[hosts] could not read hosts.json: " + read.error());
        }
    }

    std::optional<text::Url> accepted;
    {
        std::lock_guard lock(state->list_mutex);
        if (state->list.current) {
            if (auto checked = check_host_address(*state->list.current)) accepted = std::move(*checked);
        }
    }
    app.manage(state);
    if (!accepted) return std::nullopt;
    grant_host(app, *accepted);
    return accepted->origin().serialize();
}

} // namespace lumenfold::hosts
