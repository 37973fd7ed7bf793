#include "src/notify/toast.hpp"

#include "src/notify/activation.hpp"
#include "src/notify/kept_path.hpp"
#include "src/notify/toast_queue.hpp"

#include <memory>

namespace lumenfold::notify {

Result<shell::Json> notify(shell::App& app, const DesktopNote& note) {
    // Whatever becomes of the note, the page has nothing to do about it: a note that cannot be
    // queued is lost like a refused toast.
    toast_queue(app).push(ToastJob{&app, note.title, note.body, kept_path(note.path)});
    return shell::Json(nullptr);
}

void toast_thread(ToastJob job) { show_toast(*job.app, job.title, job.body, job.path); }

void show_toast(shell::App& app, const std::string& title, const std::string& body,
                const std::optional<std::string>& path) {
    os::Toasts* toasts = app.os().toasts;
    if (toasts == nullptr) {
        app.log(shell::Level::Warn, PLATFORM_TARGET, "[notify] toast failed: no notification service");
        return;
    }
    const auto& config = app.context().config;
    const os::Toast toast{config.product_name, config.identifier, title, body};
    auto slot = std::make_shared<ActivationSlot>(path);
    auto shown = toasts->show(toast, [&app, slot] { on_toast_activated(app, *slot); });
    if (!shown) app.log(shell::Level::Warn, PLATFORM_TARGET, "[notify] toast failed: " + shown.error());
}

} // namespace lumenfold::notify
