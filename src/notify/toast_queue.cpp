#include "src/notify/toast_queue.hpp"

#include <memory>
#include <utility>

namespace lumenfold::notify {

ToastQueue::~ToastQueue() {
    bool listening = false;
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
        m_jobs.clear();
        listening = m_listening;
    }
    if (!listening) return;
    if (os::Toasts* toasts = m_app.os().toasts) toasts->on_connection_lost({});
}

void ToastQueue::push(ToastJob job) {
    bool dropped = false;
    bool listen = false;
    bool start = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_closing) return;
        if (m_jobs.size() >= LIMIT) {
            dropped = !std::exchange(m_dropping, true);
        } else {
            m_dropping = false;
            m_jobs.push_back(std::move(job));
            listen = !std::exchange(m_listening, true);
            start = !std::exchange(m_showing, true);
        }
    }
    if (dropped) {
        m_app.log(shell::Level::Warn, PLATFORM_TARGET,
                  "[notify] toast failed: " + std::to_string(LIMIT) +
                      " notes are waiting for the notification service; further notes are dropped");
        return;
    }
    // Only the queue that shows notes hears of the bus, and not beyond its life.
    if (listen) {
        if (os::Toasts* toasts = m_app.os().toasts) {
            toasts->on_connection_lost([&app = m_app](const std::string& reason) {
                app.log(shell::Level::Warn, PLATFORM_TARGET,
                        "[notify] the session bus is gone, so no more toasts can be shown: " + reason);
            });
        }
    }
    if (start) show_next();
}

void ToastQueue::show_next() {
    for (;;) {
        ToastJob job;
        {
            std::lock_guard lock(m_mutex);
            if (m_closing || m_jobs.empty()) {
                m_showing = false;
                return;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_handing = true;
            m_answered = false;
        }
        show_toast(m_app, job, weak_from_this(), [queue = weak_from_this()](Status outcome) {
            if (auto living = queue.lock()) living->shown(outcome);
        });
        std::lock_guard lock(m_mutex);
        m_handing = false;
        // Without its answer yet, the note's answer hands out the next one.
        if (!m_answered) return;
    }
}

void ToastQueue::shown(const Status& outcome) {
    bool log = false;
    bool next = false;
    {
        std::lock_guard lock(m_mutex);
        if (outcome) {
            m_failing.reset();
        } else if (m_failing != outcome.error()) {
            m_failing = outcome.error();
            log = true;
        }
        // An answer given inside the backend's show: show_next goes on by itself, so no stack
        // grows with the queue.
        if (m_handing) m_answered = true;
        else next = true;
    }
    if (log) m_app.log(shell::Level::Warn, PLATFORM_TARGET, "[notify] toast failed: " + outcome.error());
    if (next) show_next();
}

bool ToastQueue::idle() {
    std::lock_guard lock(m_mutex);
    return m_jobs.empty() && !m_showing;
}

ToastQueue& toast_queue(shell::App& app) {
    if (auto* queue = app.try_get_state<ToastQueue>()) return *queue;
    // Two first notes at once may each make one; the one registered first is kept, and the other
    // never showed a note.
    app.manage(std::make_shared<ToastQueue>(app));
    return app.get_state<ToastQueue>("lumenfold_lib::notify::ToastQueue");
}

} // namespace lumenfold::notify
