#include "platform/shell/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace lumenfold::shell {
namespace {

// A bound for waits that only a broken runtime reaches; it is not a speed check.
constexpr auto BROKEN = std::chrono::seconds(20);

// Counts arrivals and lets every arrival wait until `expected` have arrived (or give up).
class Gathering {
public:
    explicit Gathering(int expected) : m_expected(expected) {}
    bool arrive_and_wait() {
        std::unique_lock lock(m_mutex);
        ++m_arrived;
        m_changed.notify_all();
        return m_changed.wait_for(lock, BROKEN, [this] { return m_arrived >= m_expected; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_arrived = 0;
    const int m_expected;
};

TEST(Runtime, BlockingWorkAndTasksRunAtTheSameTime) {
    Runtime runtime(2);
    std::promise<void> released;
    std::promise<bool> blocking_done;
    runtime.spawn_blocking([&, gate = released.get_future().share()] {
        blocking_done.set_value(gate.wait_for(BROKEN) == std::future_status::ready);
    });
    runtime.spawn([&] { released.set_value(); });
    auto done = blocking_done.get_future();
    ASSERT_EQ(done.wait_for(BROKEN), std::future_status::ready);
    EXPECT_TRUE(done.get());
}

TEST(Runtime, BlockingPoolGrowsWhileAllThreadsAreBusy) {
    // Every piece of work waits until all have started: only a pool that grew lets them meet.
    constexpr int count = 12;
    std::atomic<int> together{0};
    {
        Gathering gathering(count);
        Runtime runtime(1);
        for (int i = 0; i < count; ++i)
            runtime.spawn_blocking([&] {
                if (gathering.arrive_and_wait()) ++together;
            });
    } // the runtime joins its threads before the gathering goes
    EXPECT_EQ(together.load(), count);
}

TEST(Runtime, AsyncTasksRunOnWorkersNotTheCaller) {
    std::atomic<int> on_caller{0};
    std::atomic<int> ran{0};
    const auto caller = std::this_thread::get_id();
    {
        Runtime runtime(3);
        for (int i = 0; i < 100; ++i) {
            runtime.spawn([&] {
                if (std::this_thread::get_id() == caller) ++on_caller;
                ++ran;
            });
            runtime.spawn_blocking([&] {
                if (std::this_thread::get_id() == caller) ++on_caller;
                ++ran;
            });
        }
    } // stopping lets queued work finish and joins every thread
    EXPECT_EQ(ran.load(), 200);
    EXPECT_EQ(on_caller.load(), 0);
}

TEST(Runtime, TasksMayHandWorkToTheBlockingPoolWhileStopping) {
    std::atomic<bool> handed{false};
    {
        Runtime runtime(1);
        runtime.spawn([&] { runtime.spawn_blocking([&] { handed = true; }); });
    }
    EXPECT_TRUE(handed.load());
}

} // namespace
} // namespace lumenfold::shell
