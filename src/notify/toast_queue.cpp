#include "src/notify/toast_queue.hpp"

#include <memory>
#include <system_error>

namespace lumenfold::notify {

ToastQueue::~ToastQueue() {
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
        m_jobs.clear();
    }
    m_wake.notify_all();
    if (!m_thread.joinable()) return;
    m_thread.join();
    if (os::Toasts* toasts = m_app.os().toasts) toasts->on_connection_lost({});
}

void ToastQueue::push(ToastJob job) {
    bool dropped = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_closing) return;
        if (m_jobs.size() >= LIMIT) {
            dropped = !std::exchange(m_dropping, true);
        } else {
            m_dropping = false;
            m_jobs.push_back(std::move(job));
            if (!m_thread.joinable()) {
                // Only the queue that shows notes hears of the bus, and not beyond its life.
                if (os::Toasts* toasts = m_app.os().toasts) {
                    toasts->on_connection_lost([&app = m_app](const std::string& reason) {
                        app.log(shell::Level::Warn, PLATFORM_TARGET,
                                "[notify] the session bus is gone, so no more toasts can be shown: " + reason);
                    });
                }
                try {
                    m_thread = std::thread([this] { run(); });
                } catch (const std::system_error& error) {
                    m_jobs.clear();
                    m_app.log(shell::Level::Warn, PLATFORM_TARGET,
                              std::string("[notify] toast failed: ") + error.what());
                    return;
                }
            }
        }
    }
    if (dropped) {
        m_app.log(shell::Level::Warn, PLATFORM_TARGET,
                  "[notify] toast failed: " + std::to_string(LIMIT) +
                      " notes are waiting for the notification service; further notes are dropped");
        return;
    }
    m_wake.notify_one();
}

void ToastQueue::run() {
    for (;;) {
        ToastJob job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_closing || !m_jobs.empty(); });
            if (m_closing) return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_showing = true;
        }
        toast_thread(std::move(job));
        std::lock_guard lock(m_mutex);
        m_showing = false;
    }
}

bool ToastQueue::idle() {
    std::lock_guard lock(m_mutex);
    return m_jobs.empty() && !m_showing;
}

ToastQueue& toast_queue(shell::App& app) {
    if (auto* queue = app.try_get_state<ToastQueue>()) return *queue;
    // Two first notes at once may each make one; the one registered first is kept, and the other
    // never started a thread.
    app.manage(std::make_shared<ToastQueue>(app));
    return app.get_state<ToastQueue>("lumenfold_lib::notify::ToastQueue");
}

} // namespace lumenfold::notify
