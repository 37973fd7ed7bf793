#include "platform/image/worker_pool.hpp"

namespace lumenfold::image {

WorkerPool::~WorkerPool() {
    for (auto& worker : m_workers) worker.request_stop();
    m_wake.notify_all();
    // The jthreads join as the vector goes.
}

void WorkerPool::grow(unsigned helpers) {
    while (m_workers.size() < helpers) {
        const unsigned seat = unsigned(m_workers.size()) + 1;
        m_workers.emplace_back([this, seat](std::stop_token stop) { work(stop, seat); });
    }
}

void WorkerPool::start(unsigned helpers) {
    std::lock_guard lock(m_mutex);
    grow(helpers);
}

void WorkerPool::take(const std::function<void(unsigned, unsigned)>& job, unsigned seat) {
    for (;;) {
        const unsigned chunk = m_next.fetch_add(1, std::memory_order_relaxed);
        if (chunk >= m_chunks) return;
        job(chunk, seat);
    }
}

void WorkerPool::run(unsigned chunks, unsigned helpers, const std::function<void(unsigned, unsigned)>& job) {
    if (helpers == 0 || chunks <= 1) {
        for (unsigned chunk = 0; chunk < chunks; ++chunk) job(chunk, 0);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        grow(helpers);
        m_job = &job;
        m_chunks = chunks;
        m_helpers = helpers;
        m_next.store(0, std::memory_order_relaxed);
        ++m_generation;
    }
    m_wake.notify_all();
    take(job, 0);
    // Every chunk has been handed out; late helpers must not join any more, and those inside
    // are finishing their last chunk.
    std::unique_lock lock(m_mutex);
    m_job = nullptr;
    m_done.wait(lock, [this] { return m_active == 0; });
}

void WorkerPool::work(std::stop_token stop, unsigned seat) {
    std::uint64_t seen = 0;
    {
        // A worker started for this job may take part in it, so it begins one generation back.
        std::lock_guard lock(m_mutex);
        seen = m_generation - 1;
    }
    for (;;) {
        const std::function<void(unsigned, unsigned)>* job = nullptr;
        {
            std::unique_lock lock(m_mutex);
            if (!m_wake.wait(lock, stop, [&] { return m_generation != seen; })) return;
            seen = m_generation;
            if (m_job == nullptr || seat > m_helpers) continue;
            job = m_job;
            ++m_active;
        }
        take(*job, seat);
        std::lock_guard lock(m_mutex);
        if (--m_active == 0) m_done.notify_one();
    }
}

} // namespace lumenfold::image
