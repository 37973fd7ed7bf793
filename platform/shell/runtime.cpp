#include "platform/shell/runtime.hpp"

#include "platform/os/memory.hpp"

#include <chrono>
#include <optional>
#include <system_error>
#include <unordered_map>

namespace lumenfold::shell {

// A pool of threads over one queue. Stopping lets queued work finish and refuses new work. The async pool starts its workers at once and keeps them; the
// blocking pool starts a thread whenever no idle one can take the work, and a thread that stays
// idle for `idle_timeout` ends. Threads that end by themselves park their handle in `finished`,
// where the next spawn (or the destructor) joins it, so no thread is ever detached.
struct Runtime::Pool {
    explicit Pool(std::optional<std::chrono::seconds> idle_timeout) : idle_timeout(idle_timeout) {}

    ~Pool() {
        {
            std::lock_guard lock(mutex);
            // Queued work still runs: a task may be waiting for work queued behind it.
            stopping = true;
        }
        wake.notify_all();
        for (;;) {
            std::vector<std::thread> to_join;
            {
                std::lock_guard lock(mutex);
                for (auto& [id, thread] : threads) to_join.push_back(std::move(thread));
                threads.clear();
                for (auto& thread : finished) to_join.push_back(std::move(thread));
                finished.clear();
            }
            if (to_join.empty()) break;
            for (auto& thread : to_join) thread.join();
        }
    }

    // Starts one more thread; the caller holds the lock.
    bool start_thread_locked() {
        try {
            std::thread thread([this] { work(); });
            const auto id = thread.get_id();
            threads.emplace(id, std::move(thread));
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }

    void submit(std::function<void()> task, bool grow) {
        std::vector<std::thread> to_join;
        {
            std::lock_guard lock(mutex);
            if (stopping) return;
            queue.push_back(std::move(task));
            if (grow && idle < queue.size()) {
                // When no thread can be started the work waits for a busy one to finish.
                (void)start_thread_locked();
            }
            to_join.swap(finished);
        }
        wake.notify_one();
        for (auto& thread : to_join) thread.join();
    }

    void work() {
        std::unique_lock lock(mutex);
        for (;;) {
            if (!queue.empty()) {
                auto task = std::move(queue.front());
                queue.pop_front();
                lock.unlock();
                task();
                task = nullptr; // whatever the task captured goes before the lock is taken again
                lock.lock();
                continue;
            }
            if (stopping) break;
            ++idle;
            if (trim_when_drained && idle == threads.size()) {
                // The last busy thread of a burst: what the burst freed goes back to the system,
                // or the pool's threads would keep it for the life of the process.
                lock.unlock();
                os::release_free_memory();
                lock.lock();
                if (!queue.empty() || stopping) {
                    --idle;
                    continue;
                }
            }
            bool has_work = true;
            auto ready = [this] { return stopping || !queue.empty(); };
            if (idle_timeout) {
                has_work = wake.wait_for(lock, *idle_timeout, ready);
            } else {
                wake.wait(lock, ready);
            }
            --idle;
            if (!has_work) break;
        }
        // Retire: hand this thread's own handle to whoever joins next.
        auto it = threads.find(std::this_thread::get_id());
        if (it != threads.end()) {
            finished.push_back(std::move(it->second));
            threads.erase(it);
        }
        // The last of a burst's threads to go. A thread gives the allocator back the small blocks
        // it kept for itself only when it has ended, and those held the burst's freed memory apart
        // in pieces that the trim when the pool drained could not give back: so the others are
        // joined first, then the memory goes back. This thread's own handle stays for the next join.
        if (trim_when_drained && !stopping && threads.empty()) {
            std::vector<std::thread> ended;
            for (auto& thread : finished)
                if (thread.get_id() != std::this_thread::get_id()) ended.push_back(std::move(thread));
            std::erase_if(finished, [](const std::thread& thread) { return !thread.joinable(); });
            lock.unlock();
            for (auto& thread : ended) thread.join();
            os::release_free_memory();
        }
    }

    const std::optional<std::chrono::seconds> idle_timeout;
    const bool trim_when_drained = idle_timeout.has_value(); // the blocking pool's bursts
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    std::size_t idle = 0;
    bool stopping = false;
    std::unordered_map<std::thread::id, std::thread> threads;
    std::vector<std::thread> finished;
};

namespace {
constexpr std::chrono::seconds BLOCKING_IDLE_TIMEOUT{10};
}

Runtime::Runtime(std::size_t workers)
    : m_async(std::make_unique<Pool>(std::nullopt)), m_blocking(std::make_unique<Pool>(BLOCKING_IDLE_TIMEOUT)) {
    std::lock_guard lock(m_async->mutex);
    for (std::size_t i = 0; i < (workers == 0 ? 1 : workers); ++i) (void)m_async->start_thread_locked();
}

Runtime::~Runtime() {
    // The async pool goes first: its tasks may still hand work to the blocking pool.
    m_async.reset();
    m_blocking.reset();
}

void Runtime::spawn(std::function<void()> task) {
    if (task) m_async->submit(std::move(task), false);
}

void Runtime::spawn_blocking(std::function<void()> work) {
    if (work) m_blocking->submit(std::move(work), true);
}

} // namespace lumenfold::shell
