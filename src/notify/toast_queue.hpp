#pragma once

// Notes on their way to the desktop's notification service, handed to it one after the other:
// each call waits for the answer to the one before, so a service that never answers holds one
// call (until the backend's deadline ends it) and no thread; notes beyond the queue's bound are
// dropped.

#include "platform/shell/app.hpp"
#include "src/notify/toast.hpp"

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace lumenfold::notify {

class ToastQueue : public std::enable_shared_from_this<ToastQueue> {
public:
    // How many notes may wait; a burst of a thousand notes from a page fits.
    static constexpr std::size_t LIMIT = 1024;

    // Once it shows notes, it also logs the loss of the notification service's bus. Made with
    // std::make_shared: an answer or a click that comes after the queue is gone does nothing.
    explicit ToastQueue(shell::App& app) : m_app(app) {}
    // Drops the notes still waiting; the answer to the one being shown finds the queue gone.
    ~ToastQueue();
    ToastQueue(const ToastQueue&) = delete;
    ToastQueue& operator=(const ToastQueue&) = delete;

    // Queues `job`. A full queue drops it and logs a warning, once until there is room again.
    void push(ToastJob job);
    // No note waits and none is being shown.
    bool idle();

private:
    // Hands out the notes in turn until one is left waiting for its answer or none is left; the
    // caller holds the turn (m_showing).
    void show_next();
    void shown(const Status& outcome);

    shell::App& m_app;
    std::mutex m_mutex; // guards everything below
    std::deque<ToastJob> m_jobs;
    bool m_closing = false;
    bool m_showing = false;   // a note is with the service, or being handed to it
    bool m_handing = false;   // show_next is inside the backend's show
    bool m_answered = false;  // ... and the answer came before it returned
    bool m_dropping = false;  // the drop of a note was logged and the queue has not had room since
    bool m_listening = false; // the backend reports the bus's loss to this queue
    // The failure logged last, while no toast has been shown since: a service that keeps failing
    // the same way (hung, or not there) costs one line, not one a note.
    std::optional<std::string> m_failing;
};

// The application's toast queue, made on first use.
ToastQueue& toast_queue(shell::App& app);

} // namespace lumenfold::notify
