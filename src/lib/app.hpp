#pragma once

#include "platform/os/os.hpp"
#include "platform/result.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/backend.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lumenfold::lib {

// The platform the program runs on, picked by main().
struct Platform {
    shell::Backend* backend = nullptr;
    os::Os os;
};

// What a start prints when a running instance took it over, before it ends.
inline constexpr const char* SECOND_START_LINE = "Lumenfold is already running; its window was brought forward.";

// Builds and runs the application; the process ends with the exit code of the run.
[[noreturn]] void run_app(Platform platform);
[[noreturn]] void app_entry(Platform platform);

// Runs `build` on a thread with an 8 MiB stack and waits for it. A thread that cannot start, a
// failure or an exception ends in the fatal stop.
shell::AppContext build_context(const std::function<Result<shell::AppContext>()>& build);

// The builder with the features in their fixed order, the router and the set-up step
// (`setup_app` unless another hook is given).
shell::AppBuilder make_builder(shell::SetupHook setup = {});

// The one-time set-up, run by the shell when the main loop is ready.
Status setup_app(shell::App& app);
// The same with another way of starting the banner watchdog (tests start none).
Status setup_app(shell::App& app, const std::function<void(shell::App&)>& start_watchdog);
// Starts the banner watchdog on a detached thread; a thread that cannot start is a fatal stop.
void start_watchdog_thread(shell::App& app);

void on_run_event(shell::App& app, shell::RunEvent& event);
void on_second_instance(shell::App& app, std::vector<std::string> args, std::string cwd);

// Whether the program was started hidden: some argument is exactly "--autostart".
bool started_hidden(const std::vector<std::string>& args);

} // namespace lumenfold::lib
