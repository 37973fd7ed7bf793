// The backend's main loop: run, post from other threads, quit with a code, and the opener.

#include "tests/integration/gtk/support.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace lumenfold::gtk_test {
namespace {

// run calls its ready callback on the main thread. That callback starts a worker, which posts a
// task back to the main thread, and the task's quit(3) makes run return 3. The join comes after
// run returns because the worker is started inside run.
TEST(LoopTest, RunCallsReadyThenPostedTasksAndAnswersTheQuitCode) {
    auto& b = backend();
    std::vector<std::string> order;
    bool ready_on_main = false, task_on_main = false;
    std::thread worker;
    const int code = b.run([&] {
        order.push_back("ready");
        ready_on_main = b.on_main_thread();
        worker = std::thread([&] {
            EXPECT_FALSE(b.on_main_thread());
            b.post([&] {
                order.push_back("posted");
                task_on_main = b.on_main_thread();
                b.quit(3);
            });
        });
    });
    worker.join();
    EXPECT_EQ(code, 3);
    EXPECT_EQ(order, (std::vector<std::string>{"ready", "posted"}));
    EXPECT_TRUE(ready_on_main);
    EXPECT_TRUE(task_on_main);
}

// Both a scheme with no handler and an empty address must fail, and the first must come with
// non-empty error text.
TEST(OpenerTest, AnAddressWithoutAHandlerFailsWithTheSystemsText) {
    auto opened = backend().open_url("lumenfold-test-nohandler://x");
    ASSERT_FALSE(opened);
    EXPECT_FALSE(opened.error().empty());
    EXPECT_FALSE(backend().open_url(""));
}

} // namespace
} // namespace lumenfold::gtk_test
