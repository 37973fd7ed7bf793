#pragma once

#include "platform/result.hpp"
#include "platform/shell/app.hpp"
#include "src/notify/note.hpp"

#include <optional>
#include <string>

namespace lumenfold::notify {

inline constexpr const char* PLATFORM_TARGET = "lumenfold_lib::notify::platform";

// What the toast queue's thread gets: everything it needs to show the toast.
struct ToastJob {
    shell::App* app = nullptr;
    std::string title;
    std::string body;
    std::optional<std::string> path; // already kept or dropped
};

// The body of the `notify` command once its note is read: keeps or drops the path, starts the
// note on the toast queue and answers null without waiting for the toast.
Result<shell::Json> notify(shell::App& app, const DesktopNote& note);

// Shows one queued note, on the toast queue's thread.
void toast_thread(ToastJob job);

// Shows one toast through the desktop's notification service; a failure is logged at Warn.
void show_toast(shell::App& app, const std::string& title, const std::string& body,
                const std::optional<std::string>& path);

} // namespace lumenfold::notify
