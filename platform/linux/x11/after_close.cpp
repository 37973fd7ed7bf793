#include "platform/linux/x11/after_close.hpp"

#include <utility>

namespace lumenfold::x11 {

void AfterClose::post(std::function<void()> job) {
    // A job posted while finish() waits starts a fresh thread once the old one has ended.
    std::lock_guard one(m_finish);
    std::lock_guard lock(m_lock);
    m_jobs.push_back(std::move(job));
    if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
    m_changed.notify_one();
}

void AfterClose::finish() {
    std::lock_guard one(m_finish);
    std::thread thread;
    {
        std::lock_guard lock(m_lock);
        if (!m_thread.joinable()) return;
        m_finishing = true;
        m_changed.notify_one();
        thread = std::move(m_thread);
    }
    thread.join();
    std::lock_guard lock(m_lock);
    m_finishing = false;
}

void AfterClose::run() {
    std::unique_lock lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [&] { return !m_jobs.empty() || m_finishing; });
        if (m_jobs.empty()) return;
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        job();
        job = nullptr; // what the job holds goes with it, before the next one starts
        lock.lock();
    }
}

} // namespace lumenfold::x11
