// What the kernel shows of a local X client: a real xterm is found through its window and seen
// idle once it has handled its events, never while it is stopped; the test's own process is not
// watched.

#include <gtest/gtest.h>

#include "tests/fixtures/eventually.hpp"
#include "tests/fixtures/xvfb.hpp"
#include "tests/integration/input/typing_target.hpp"

#include "platform/linux/x11/client_process.hpp"
#include "platform/linux/x11/xlib.hpp"

#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace lumenfold::x11 {
namespace {

using namespace std::chrono_literals;
using lumenfold::testing::eventually;
using lumenfold::testing::TypingTarget;
using Clock = std::chrono::steady_clock;

char process_state(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t end = stat.rfind(')');
    return end == std::string::npos || end + 2 >= stat.size() ? '?' : stat[end + 2];
}

class ClientProcessOfXterm : public ::testing::Test {
protected:
    void SetUp() override {
        auto server = lumenfold::testing::Xvfb::start();
        ASSERT_TRUE(server) << server.error();
        m_xvfb = std::move(*server);
        auto target = TypingTarget::xterm(m_xvfb->display());
        ASSERT_TRUE(target) << target.error();
        m_xterm = std::move(*target);
        m_display = XOpenDisplay(m_xvfb->display().c_str());
        ASSERT_NE(m_display, nullptr);
        int revert = 0;
        XGetInputFocus(m_display, &m_window, &revert);
    }

    void TearDown() override {
        if (m_xterm) kill(m_xterm->pid(), SIGCONT);
        if (m_display) XCloseDisplay(m_display);
    }

    std::unique_ptr<lumenfold::testing::Xvfb> m_xvfb;
    std::unique_ptr<TypingTarget> m_xterm;
    Display* m_display = nullptr;
    Window m_window = 0;
};

TEST_F(ClientProcessOfXterm, IsFoundThroughItsWindowAndSeenIdleOnlyWhileItWaits) {
    const std::optional<ClientProcess> process = ClientProcess::of_window(m_display, m_window);
    ASSERT_TRUE(process);
    EXPECT_EQ(process->pid(), m_xterm->pid());
    EXPECT_TRUE(eventually(20s, [&] { return process->idle_since(m_display); }));

    ASSERT_EQ(kill(m_xterm->pid(), SIGSTOP), 0);
    ASSERT_TRUE(eventually(20s, [&] { return process_state(m_xterm->pid()) == 'T'; }));
    // Events written to it while it cannot read them.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = m_window;
    event.xclient.format = 32;
    event.xclient.message_type = XInternAtom(m_display, "LUMENFOLD_TEST", False);
    for (int i = 0; i < 10; ++i) XSendEvent(m_display, m_window, False, NoEventMask, &event);
    XSync(m_display, False);
    EXPECT_FALSE(process->look());
    EXPECT_FALSE(process->idle_since(m_display));

    ASSERT_EQ(kill(m_xterm->pid(), SIGCONT), 0);
    EXPECT_TRUE(eventually(20s, [&] { return process->idle_since(m_display); }));
}

// The process that looks is never all asleep: its own windows get the hold instead.
TEST_F(ClientProcessOfXterm, NoneForAWindowOfThisProcess) {
    const Window own = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 10, 10, 0, 0, 0);
    XSync(m_display, False);
    EXPECT_FALSE(ClientProcess::of_window(m_display, own));
    EXPECT_FALSE(ClientProcess::of_window(m_display, 0));
}

} // namespace
} // namespace lumenfold::x11
