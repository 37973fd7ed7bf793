#include "src/notify/toast.hpp"

#include "src/notify/activation.hpp"
#include "src/notify/kept_path.hpp"
#include "src/notify/toast_queue.hpp"

#include <memory>

namespace lumenfold::notify {

Result<shell::Json> notify(shell::App& app, const DesktopNote& note) {
    // Whatever becomes of the note, the page has nothing to do about it: a note that cannot be
    // queued is lost like a refused toast.
    toast_queue(app).push(ToastJob{note.title, note.body, kept_path(note.path)});
    return shell::Json(nullptr);
}

void show_toast(shell::App& app, const ToastJob& job, std::weak_ptr<const void> alive,
                std::function<void(Status)> done) {
    os::Toasts* toasts = app.os().toasts;
    if (toasts == nullptr) {
        done(fail("no notification service"));
        return;
    }
    const auto& config = app.context().config;
    const os::Toast toast{config.product_name, config.identifier, job.title, job.body};
    auto slot = std::make_shared<ActivationSlot>(job.path);
    auto on_click = [&app, alive = std::move(alive), slot] {
        if (auto living = alive.lock()) on_toast_activated(app, *slot);
    };
    toasts->show(toast, std::move(on_click), std::move(done));
}

} // namespace lumenfold::notify
