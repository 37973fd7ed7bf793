#pragma once

// What a backend (GTK/WebKitGTK here, in-memory in tests) gives the shell.

#include "platform/result.hpp"
#include "platform/shell/names.hpp"
#include "platform/shell/page_call.hpp"
#include "platform/shell/tray.hpp"
#include "platform/shell/window.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumenfold::shell {

// The start-at-login entry of this program.
class Autostart {
public:
    virtual ~Autostart() = default;
    virtual Result<bool> is_enabled() = 0;
    virtual Status enable() = 0;
    virtual Status disable() = 0;
};

struct AutostartSettings {
    // The entry's name. A backend names what it keeps after it: on Linux the file <name>.desktop,
    // the program <lower-case name> when its own path cannot be found, and the test hook
    // <UPPER-CASE NAME>_AUTOSTART_SYSTEM_DIR.
    std::string name;
    std::vector<std::string> args; // the launch arguments: {"--autostart"}
};

// What the shell installs into the backend before the main loop runs.
struct BackendHooks {
    // A page called the invoke function; the backend fills label, url and respond.
    std::function<void(PageCall)> on_page_call;
    // Another document took the place of this window's page (its page-side listeners are gone).
    std::function<void(const std::string& label)> on_page_replaced;
    // The last window was destroyed.
    std::function<void()> on_last_window_closed;
    // The session asks the program to end (SIGTERM, SIGINT, SIGHUP: a logout, a stop of the
    // service, Ctrl-C). Called on the main thread, from the main loop.
    std::function<void()> on_session_end;
    // The connection to the display `name` is gone. Called once, on the thread that found it;
    // the process ends with status 1 when this returns.
    std::function<void(const std::string& name)> on_display_lost;
    // A request on the own origin: the decoded bytes of the page at `path`, and its MIME type.
    std::function<Result<std::pair<std::string, std::string>>(std::string_view path)> serve_asset;
    // Scripts added to the main frame of every page of every window, before the window's own.
    std::vector<std::string> page_api_scripts;
    // This run's invoke key, which the isolated relay adds to every call.
    std::string invoke_key;
    // The own origin's scheme, the relay's world and the page globals, as the program names them.
    ShellNames names;
    std::optional<RgbaImage> default_window_icon;
    std::optional<std::filesystem::path> webview_data_dir;
};

class Backend {
public:
    virtual ~Backend() = default;

    // The name of the platform this backend runs on, as pages and capabilities name it: "linux",
    // "windows". It never changes and may be read from any thread.
    virtual std::string_view platform() const = 0;

    virtual void install(BackendHooks hooks) = 0;

    // Claims the single-instance slot named `id`. Answers true when this process is the first; a
    // later start then reaches `on_second` (main thread) with its arguments and working folder.
    // Answers false when a running instance took this start's arguments: this process must end.
    virtual Result<bool>
    claim_single_instance(const std::string& id, const std::vector<std::string>& args, const std::string& cwd,
                          std::function<void(std::vector<std::string>, std::string)> on_second) = 0;

    // Runs the main loop on this thread, calling `on_ready` once when it is running. Answers the
    // exit code given to quit().
    virtual int run(std::function<void()> on_ready) = 0;
    virtual void quit(int code) = 0;
    // Runs `task` on the main thread, soon.
    virtual void post(std::function<void()> task) = 0;
    virtual bool on_main_thread() const = 0;
    // Runs `task` on the main thread and waits for its end: at once when called there. Work that
    // makes several window requests runs them in one turn of the main loop this way, instead of
    // waiting for the loop once per request. A backend whose windows answer on any thread runs
    // `task` where it is called.
    virtual void run_on_main(std::function<void()> task) { task(); }

    virtual Result<std::shared_ptr<Window>> create_window(const WindowOptions& options) = 0;
    virtual std::shared_ptr<Window> window(const std::string& label) = 0;
    virtual std::vector<std::shared_ptr<Window>> windows() = 0;

    virtual Result<std::unique_ptr<Tray>> create_tray(TraySpec layout) = 0;
    virtual std::unique_ptr<Autostart> make_autostart(const AutostartSettings& settings) = 0;
    // Hands a URL (or path) to the system's handler for it; does not wait for the handler.
    virtual Status open_url(const std::string& url) = 0;
    // Hands a path of this computer (relative to the working folder when relative) to the
    // system's default handler for it; a folder opens in the file manager. Does not wait.
    virtual Status open_path(const std::string& path) = 0;
};

} // namespace lumenfold::shell
