#include "src/lib/app.hpp"

#include "platform/os/fatal.hpp"
#include "platform/os/thread.hpp"
#include "src/lib/context.hpp"
#include "src/lib/router.hpp"
#include "src/net/helper_start.hpp"
#include "src/window/main_window.hpp"
#include "src/window/quitting.hpp"

#include <cstdio>
#include <exception>
#include <optional>

namespace lumenfold::lib {
namespace {
constexpr std::size_t CONTEXT_STACK_BYTES = 8 * 1024 * 1024;
}

shell::AppBuilder make_builder(shell::SetupHook setup) {
    if (!setup) setup = [](shell::App& app) { return setup_app(app); };
    shell::LogSettings log;
    log.max_level = shell::Level::Info;
    log.max_file_size = 1'000'000;
    shell::AppBuilder builder;
    builder.single_instance(on_second_instance)
        .autostart({"Lumenfold", {"--autostart"}})
        .logging(log)
        .opener()
        .plugin("speech")
        .plugin("files")
        .invoke_handler(route_command)
        .setup(std::move(setup));
    return builder;
}

shell::AppContext build_context(const std::function<Result<shell::AppContext>()>& build) {
    // The registry's construction is deep, hence the large stack. Nothing may escape the thread:
    // an exception there would end the process without a word.
    std::optional<Result<shell::AppContext>> built;
    auto started = os::run_on_thread_with_stack(CONTEXT_STACK_BYTES, [&] {
        try {
            built.emplace(build());
        } catch (const std::exception& error) {
            built.emplace(fail(error.what()));
        } catch (...) {
            built.emplace(fail("unknown exception"));
        }
    });
    if (!started) os::fatal_stop("unable to create thread with 8MiB stack");
    if (!*built) os::fatal_stop("The generated application context failed during creation: " + built->error());
    return std::move(**built);
}

void run_app(Platform platform) {
    auto builder = make_builder();
    auto context = build_context([&] { return build_app_context(platform.backend->platform()); });
    auto app = builder.build(*platform.backend, platform.os, std::move(context));
    if (!app) os::fatal_stop("error while building Lumenfold: " + app.error());
    if (!*app) {
        // A running instance took this start over; whoever started this one learns why it ends.
        std::puts(SECOND_START_LINE);
        os::end_process(0);
    }
    // The application is never destroyed: the process ends here, with every thread that still
    // uses it.
    os::end_process((*app)->run(on_run_event));
}

void app_entry(Platform platform) { run_app(platform); }

void on_second_instance(shell::App& app, std::vector<std::string>, std::string) { window::show_main_window(app); }

void on_run_event(shell::App& app, shell::RunEvent& event) {
    switch (event.kind) {
    case shell::RunEvent::Kind::Exit:
        // The network helper that this run started ends with it.
        net::stop_started_helper(app);
        break;
    case shell::RunEvent::Kind::ExitRequested:
        if (!event.exit_code && !window::quitting_of(app).QUITTING.load() && event.prevent_exit) event.prevent_exit();
        break;
    case shell::RunEvent::Kind::SessionEnd:
        // On Linux a logout, a stop of the service and Ctrl-C end the program this way: as the
        // tray's Quit does.
        window::quit(app);
        break;
    default: break;
    }
}

} // namespace lumenfold::lib
