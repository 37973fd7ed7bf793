#include "src/lib/app.hpp"

#include "platform/os/thread.hpp"
#include "src/lib/quitting.hpp"
#include "src/lib/router.hpp"
#include "src/net/helper_start.hpp"
#include "src/window/main_window.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace lumenfold::lib {

void fatal_stop(std::string_view message, int code) {
    std::fprintf(stderr, "%.*s\n", int(message.size()), message.data());
    std::fflush(stderr);
    std::fflush(stdout);
    std::_Exit(code);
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

int run_app(Platform platform) {
    auto builder = make_builder();

    // The context is built on a thread with a large stack, as the registry's construction is deep.
    std::optional<shell::AppContext> context;
    auto started = os::run_on_thread_with_stack(8 * 1024 * 1024, [&] {
        context.emplace(shell::build_app_context(shell::embedded_assets()));
    });
    if (!started) fatal_stop("unable to create thread with 8MiB stack");
    if (!context) {
        std::fprintf(stderr, "The generated application context failed during creation\n");
        std::exit(101);
    }

    auto app = builder.build(*platform.backend, platform.os, std::move(*context));
    if (!app) fatal_stop("error while building Lumenfold: " + app.error());
    if (!*app) return 0; // a running instance took this start over
    return (*app)->run(on_run_event);
}

int app_entry(Platform platform) { return run_app(platform); }

void on_second_instance(shell::App& app, std::vector<std::string>, std::string) { window::show_main_window(app); }

void on_run_event(shell::App& app, shell::RunEvent& event) {
    switch (event.kind) {
    case shell::RunEvent::Kind::Exit:
        // The network helper that this run started ends with it.
        net::stop_started_helper(app);
        break;
    case shell::RunEvent::Kind::ExitRequested:
        if (!event.exit_code && !QUITTING.load() && event.prevent_exit) event.prevent_exit();
        break;
    default: break;
    }
}

} // namespace lumenfold::lib
