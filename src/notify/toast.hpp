#pragma once

#include "platform/result.hpp"
#include "platform/shell/app.hpp"
#include "src/notify/note.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lumenfold::notify {

inline constexpr const char* PLATFORM_TARGET = "lumenfold_lib::notify::platform";

// One note on its way to the desktop's notification service.
struct ToastJob {
    std::string title;
    std::string body;
    std::optional<std::string> path; // already kept or dropped
};

// The body of the `notify` command once its note is read: keeps or drops the path, queues the
// note on the toast queue and answers null without waiting for the toast.
Result<shell::Json> notify(shell::App& app, const DesktopNote& note);

// Hands one note's toast to the desktop's notification service; `done` gets the outcome. A click
// on the toast acts only while `alive` can still be locked (the queue that showed it, which the
// application owns).
void show_toast(shell::App& app, const ToastJob& job, std::weak_ptr<const void> alive,
                std::function<void(Status)> done);

} // namespace lumenfold::notify
