#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace lumenfold::x11 {

// Work that closed controllers leave behind, done in order on a thread of its own so that closing
// never waits for it: giving lent key codes back once the program that got the keys has read them.
// Each job bounds its own waits, so finishing is bounded too.
class AfterClose {
public:
    AfterClose() = default;
    ~AfterClose() { finish(); }
    AfterClose(const AfterClose&) = delete;
    AfterClose& operator=(const AfterClose&) = delete;

    void post(std::function<void()> job);
    // Waits until every job posted so far has run. Jobs posted later start the thread again.
    void finish();

private:
    void run();

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_jobs;
    bool m_finishing = false;
    std::thread m_thread;
    std::mutex m_finish; // held by finish() until the thread has ended
};

} // namespace lumenfold::x11
