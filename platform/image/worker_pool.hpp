#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lumenfold::image {

// A small set of threads kept alive between pictures, so that a resize does not pay for starting
// threads and faulting in fresh stacks every time. One job runs at a time; a pool belongs to one
// user (concurrent resizes each have their own).
class WorkerPool {
public:
    WorkerPool() = default;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    ~WorkerPool();

    // Runs job(chunk, seat) for every chunk in [0, chunks) and returns when all have finished.
    // The calling thread (seat 0) takes chunks one after another, and up to `helpers` pool threads
    // (seats 1 to helpers) join in as soon as they get to run. A helper that wakes late finds
    // nothing left to do, so a machine whose cores are all busy costs no more than one thread.
    void run(unsigned chunks, unsigned helpers, const std::function<void(unsigned, unsigned)>& job);

    // Starts the threads of `helpers` seats now rather than at the first job.
    void start(unsigned helpers);

private:
    void grow(unsigned helpers); // with m_mutex held
    void take(const std::function<void(unsigned, unsigned)>& job, unsigned seat);
    void work(std::stop_token stop, unsigned seat);

    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::condition_variable m_done;
    const std::function<void(unsigned, unsigned)>* m_job = nullptr;
    unsigned m_chunks = 0;
    unsigned m_helpers = 0; // seats of the current job
    unsigned m_active = 0;  // helpers inside the current job
    std::atomic<unsigned> m_next{0};
    std::uint64_t m_generation = 0;
    std::vector<std::jthread> m_workers; // m_workers[k] sits in seat k + 1
};

} // namespace lumenfold::image
