#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lumenfold::image {

// A small set of threads kept alive between pictures, so that a resize does not pay for starting
// threads and faulting in fresh stacks every time. One job runs at a time.
class WorkerPool {
public:
    WorkerPool() = default;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    ~WorkerPool();

    // Runs job(part) for every part in [0, parts) and returns when all have finished; part 0 runs
    // on the calling thread, the others on pool threads (started on first need).
    void run(unsigned parts, const std::function<void(unsigned)>& job);

private:
    void work(std::stop_token stop, unsigned part);

    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::condition_variable m_done;
    const std::function<void(unsigned)>* m_job = nullptr;
    unsigned m_parts = 0;
    unsigned m_pending = 0;
    std::uint64_t m_generation = 0;
    std::vector<std::jthread> m_workers; // m_workers[k] runs part k + 1
};

} // namespace lumenfold::image
