#pragma once

// Notes on their way to the desktop's notification service: one thread shows them one after the
// other, so a service that never answers holds that one thread (each call until the bus gives up
// on it) and never more; notes beyond the queue's bound are dropped.

#include "platform/shell/app.hpp"
#include "src/notify/toast.hpp"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

namespace lumenfold::notify {

class ToastQueue {
public:
    // How many notes may wait; a burst of a thousand notes from a page fits.
    static constexpr std::size_t LIMIT = 1024;

    // Once it shows notes, it also logs the loss of the notification service's bus.
    explicit ToastQueue(shell::App& app) : m_app(app) {}
    // Drops the notes still waiting and waits for the one being shown: the thread never
    // outlives the application it logs through.
    ~ToastQueue();
    ToastQueue(const ToastQueue&) = delete;
    ToastQueue& operator=(const ToastQueue&) = delete;

    // Queues `job`. A full queue drops it and logs a warning, once until there is room again.
    void push(ToastJob job);
    // No note waits and none is being shown.
    bool idle();

private:
    void run();

    shell::App& m_app;
    std::mutex m_mutex; // guards everything below
    std::condition_variable m_wake;
    std::deque<ToastJob> m_jobs;
    bool m_closing = false;
    bool m_showing = false;
    bool m_dropping = false; // the drop of a note was logged and the queue has not had room since
    std::thread m_thread;    // started with the first note
};

// The application's toast queue, made on first use.
ToastQueue& toast_queue(shell::App& app);

} // namespace lumenfold::notify
