#include "platform/image/worker_pool.hpp"

namespace lumenfold::image {

WorkerPool::~WorkerPool() {
    for (auto& worker : m_workers) worker.request_stop();
    m_wake.notify_all();
    // The jthreads join as the vector goes.
}

void WorkerPool::run(unsigned parts, const std::function<void(unsigned)>& job) {
    if (parts <= 1) {
        job(0);
        return;
    }
    {
        std::unique_lock lock(m_mutex);
        while (m_workers.size() + 1 < parts) {
            const unsigned part = unsigned(m_workers.size()) + 1;
            m_workers.emplace_back([this, part](std::stop_token stop) { work(stop, part); });
        }
        m_job = &job;
        m_parts = parts;
        m_pending = parts - 1;
        ++m_generation;
    }
    m_wake.notify_all();
    job(0);
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return m_pending == 0; });
    m_job = nullptr;
}

void WorkerPool::work(std::stop_token stop, unsigned part) {
    std::uint64_t seen = 0;
    {
        // A worker started for this job must take part in it, so it begins one generation back.
        std::lock_guard lock(m_mutex);
        seen = m_generation - 1;
    }
    for (;;) {
        const std::function<void(unsigned)>* job = nullptr;
        {
            std::unique_lock lock(m_mutex);
            if (!m_wake.wait(lock, stop, [&] { return m_generation != seen; })) return;
            seen = m_generation;
            if (part >= m_parts) continue;
            job = m_job;
        }
        (*job)(part);
        std::lock_guard lock(m_mutex);
        if (--m_pending == 0) m_done.notify_one();
    }
}

} // namespace lumenfold::image
