#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace lumenfold::shell {

// The task runtime: a small fixed pool of workers for asynchronous command bodies, and a blocking
// pool that grows on demand for work that may block for long (device actions, a URL query that
// waits for the main loop). Neither pool ever runs work on the main thread.
class Runtime {
public:
    explicit Runtime(std::size_t workers = 4);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Runs `task` on a worker of the async pool.
    void spawn(std::function<void()> task);
    // Runs `work` on a thread of the blocking pool; idle threads are reused, more are started
    // while all are busy.
    void spawn_blocking(std::function<void()> work);

private:
    struct Pool;
    std::unique_ptr<Pool> m_async;
    std::unique_ptr<Pool> m_blocking;
};

} // namespace lumenfold::shell
