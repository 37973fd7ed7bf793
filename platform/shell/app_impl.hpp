#pragma once

// The inside of the application handle, shared by the files that implement App.

#include "platform/shell/app.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lumenfold::shell {

// A page's listener: the document `document` of window `window` listens to `event` through its
// page-side callback `handler`.
struct PageListener {
    std::string window;
    std::string document;
    std::string event;
    std::uint32_t id = 0;
    std::uint32_t handler = 0;
};

struct ProcessListener {
    std::uint64_t id = 0;
    std::string event;
    std::shared_ptr<const std::function<void(const Json&)>> handler;
};

struct App::Impl {
    Impl(Backend& backend, os::Os os, AppContext context);

    Backend& backend;
    os::Os os;
    AppContext context;
    acl::Authority authority;
    std::unique_ptr<Logger> logger;       // set while the features are set up, then read only
    std::unique_ptr<Autostart> autostart; // idem
    bool opener = false;
    bool handed_over = false; // a running instance took this start
    CommandHandler command_handler;
    SetupHook setup_hook;
    std::function<void(App&, std::vector<std::string>, std::string)> on_second_instance;
    std::string invoke_key;
    std::function<void(const std::string&)> fatal; // os::fatal_stop unless a test replaced it
    RunEventHandler
        run_handler; // set before the loop runs; called on the main thread and, once, where the display was lost

    // Hooks installed in the backend hold this weakly, so a hook that fires after the handle is
    // gone does nothing.
    std::shared_ptr<App*> self;

    std::mutex events_mutex;
    std::vector<PageListener> page_listeners;
    std::uint32_t next_event_id = 1;
    std::vector<ProcessListener> process_listeners;
    std::uint64_t next_listener_id = 1;

    // Last, so its threads are joined first (the destructor of App also stops it explicitly).
    std::unique_ptr<Runtime> runtime;

    // The target of the shell's own log lines.
    const std::string& log_target() const { return context.names.log_target; }
};

// Whether a page address is on the own origin (<scheme>://app).
bool is_own_origin(std::string_view url, std::string_view scheme);

} // namespace lumenfold::shell

namespace lumenfold::shell {
// The message (JSON text) that hands one event to a page-side listener's callback.
std::string event_message(const std::string& event, std::uint32_t id, const Json& payload);
} // namespace lumenfold::shell
