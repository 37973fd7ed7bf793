#pragma once

// The application handle: everything a command body, thread or handler reaches goes through it.

#include "platform/os/os.hpp"
#include "platform/result.hpp"
#include "platform/shell/acl/authority.hpp"
#include "platform/shell/backend.hpp"
#include "platform/shell/context.hpp"
#include "platform/shell/logger.hpp"
#include "platform/shell/page_call.hpp"
#include "platform/shell/runtime.hpp"
#include "platform/shell/state.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumenfold::shell {

// Ready: the main loop runs. ExitRequested: something asks the loop to end. SessionEnd: the
// session asks the program to end (a logout, a stop of the service, Ctrl-C). Exit: the loop has
// ended, or the display is gone and the process is about to end with status 1 (then on the thread
// that found it).
struct RunEvent {
    enum class Kind { Ready, ExitRequested, SessionEnd, Exit } kind = Kind::Ready;
    std::optional<int> exit_code;       // ExitRequested: the code asked for, if any
    std::function<void()> prevent_exit; // ExitRequested: keeps the application running
};

class App;

using CommandHandler = std::function<bool(App&, PageCall&)>; // false: not one of ours
using SetupHook = std::function<Status(App&)>;
using RunEventHandler = std::function<void(App&, RunEvent&)>;

// A feature registered with the builder, set up in registration order.
struct Feature {
    std::string name; // "single-instance", "autostart", "log", "opener", "speech", "files"
    std::function<Status(App&)> setup;
};

class AppBuilder {
public:
    AppBuilder& single_instance(std::function<void(App&, std::vector<std::string>, std::string)> callback);
    AppBuilder& autostart(AutostartSettings settings);
    AppBuilder& logging(LogSettings settings); // log_dir is filled with the app log folder
    AppBuilder& opener();
    AppBuilder& plugin(std::string name, std::function<Status(App&)> setup = {});
    AppBuilder& invoke_handler(CommandHandler handler);
    AppBuilder& setup(SetupHook hook);

    // The features' names in registration order.
    std::vector<std::string> feature_names() const;

    // Builds the application on a backend and OS facilities. Answers null when a running
    // instance took over this start (the process should end with status 0).
    Result<std::unique_ptr<App>> build(Backend& backend, os::Os os, AppContext context);

private:
    friend class App;
    std::vector<Feature> m_features;
    std::function<void(App&, std::vector<std::string>, std::string)> m_second_instance;
    std::optional<AutostartSettings> m_autostart;
    LogSettings m_log;
    CommandHandler m_handler;
    SetupHook m_setup;
};

class App {
public:
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    Backend& backend();
    const os::Os& os() const;
    Runtime& runtime();
    acl::Authority& authority();
    const AppContext& context() const;

    // Managed state.
    template <class T>
    bool manage(std::shared_ptr<T> value) {
        return m_state.manage(std::move(value));
    }
    template <class T>
    T* try_get_state() const {
        return m_state.try_get<T>();
    }
    template <class T>
    std::shared_ptr<T> share_state() const {
        return m_state.share<T>();
    }
    template <class T>
    T& get_state(const char* type_path) const {
        return m_state.get<T>(type_path);
    }
    template <class T>
    T& get_or_make_state() {
        return m_state.get_or_make<T>();
    }

    // Logging through the shell's logger.
    bool log_enabled(Level level) const;
    void log(Level level, std::string_view target, std::string_view message);

    // Folders that the identifier names.
    Result<std::filesystem::path> app_data_dir();       // roaming data / identifier
    Result<std::filesystem::path> app_log_dir();        // local data / identifier / logs
    Result<std::filesystem::path> app_local_data_dir(); // local data / identifier

    // Windows.
    Result<std::shared_ptr<Window>> create_window(const WindowOptions& options);
    std::shared_ptr<Window> window(const std::string& label);
    // Runs `task` where windows live (the main thread) and waits for it: several window
    // requests made inside it cost one turn of the main loop together.
    void run_on_main(std::function<void()> task);

    // Events: to every listening page of every window and to in-process listeners.
    Status emit_to_all(const std::string& event, const Json& payload);
    std::uint64_t listen(const std::string& event, std::function<void(const Json&)> handler);
    void unlisten(std::uint64_t id);

    // Start at login, as the builder configured it (null when it was not registered).
    Autostart* autostart();
    // The system's open operation.
    Status open_url(const std::string& url);
    Status open_path(const std::string& path);

    // Exit requests. With a code the exit cannot be prevented.
    void exit(int code);
    void request_exit();

    // The program's command line, its own path first.
    std::vector<std::string> args() const;

    // Runs the main loop: the setup hook once when ready (its failure stops the program with
    // "Failed to setup app: " + text), then run events to `handler`. Answers the exit code.
    int run(RunEventHandler handler);

    // Replaces the fatal stop (by default: the message to standard error, then the process ends
    // with status 101). A handler that returns lets the main loop end with code 101 instead.
    void set_fatal_handler(std::function<void(const std::string&)> handler);

    // Called by the backend for every page call: invoke key, admission, shell commands, router.
    void handle_page_call(PageCall call);
    // Called by the backend when another document has taken the place of a window's page.
    void page_replaced(const std::string& label);
    // Called by the backend when the session asks the program to end (main thread).
    void session_end();
    // Called by the backend, once, when the display is gone: logs it and delivers the Exit event
    // with code 1; the backend then ends the process.
    void display_lost(const std::string& name);

private:
    friend class AppBuilder;
    struct Impl;
    explicit App(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
    StateStore m_state;
};

} // namespace lumenfold::shell
