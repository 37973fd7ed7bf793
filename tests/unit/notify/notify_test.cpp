// `notify` on the fake backend: which notes are read, which paths are kept, what the toast
// carries, and what its clicks do to window "main".

#include "tests/unit/lib/lib_fixture.hpp"

#include "src/notify/activation.hpp"
#include "src/notify/kept_path.hpp"
#include "src/notify/toast_queue.hpp"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace lumenfold::lib::testing {
namespace {

using shell::Json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class Notify : public HostPageFixture {
protected:
    bool queue_idle() { return notify::toast_queue(*app).idle(); }

    Result<Json> notify(Json note) { return host_call("notify", {{"note", std::move(note)}}); }

    // How often `text` stands in the log, once the log has it at least `at_least` times.
    std::size_t logged(const std::string& text, std::size_t at_least) {
        std::size_t count = 0;
        for (int i = 0; i < 1000; ++i) {
            const std::string log = read_file(log_file());
            count = 0;
            for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
            if (count >= at_least) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return count;
    }
};

TEST_F(Notify, ObjectWithOnlyATitleShowsItWithAnEmptyBody) {
    auto answer = notify({{"title", "Session waiting"}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, Json(nullptr));
    ASSERT_TRUE(shown(1));
    const auto toast = toasts.shown().at(0);
    EXPECT_EQ(toast.title, "Session waiting");
    EXPECT_EQ(toast.body, "");
    EXPECT_EQ(toast.app_name, "Lumenfold");
    EXPECT_EQ(toast.desktop_entry, "com.corvantis.lumenfold");
}

TEST_F(Notify, MarkupIsHandedOnAsPlainText) {
    ASSERT_TRUE(notify({{"title", "<b>&\"</b>"}, {"body", "<i>x</i> &amp;"}, {"path", nullptr}}));
    ASSERT_TRUE(shown(1));
    EXPECT_EQ(toasts.shown().at(0).title, "<b>&\"</b>");
    EXPECT_EQ(toasts.shown().at(0).body, "<i>x</i> &amp;");
}

TEST_F(Notify, RefusesNotesItCannotRead) {
    const std::vector<Json> bad = {
        {{"body", "no title"}},
        {{"title", 5}},
        {{"title", "t"}, {"body", nullptr}},
        Json::array({"t", ""}),
        Json::array({"t", "", nullptr, "extra"}),
        Json("text"),
        Json(nullptr),
    };
    for (const auto& note : bad) {
        auto answer = notify(note);
        ASSERT_FALSE(answer) << note.dump();
        EXPECT_THAT(answer.error(), ::testing::StartsWith("invalid args `note` for command `notify`: ")) << note.dump();
    }
    // The queue shows notes in the order they came, so a refused note that had been queued
    // anyway would be shown before this one.
    ASSERT_TRUE(notify({{"title", "last"}}));
    ASSERT_TRUE(shown(1));
    ASSERT_EQ(toasts.shown().size(), 1u) << "a refused note showed a toast";
    EXPECT_EQ(toasts.shown().at(0).title, "last");
}

struct PathCase {
    Json path;
    std::optional<std::string> kept;
};

TEST(KeptPath, OnlyAbsolutePathsOfThePagesOwnOriginStay) {
    const std::vector<PathCase> cases = {
        {"/", "/"},
        {"/a/b?c=1#d", "/a/b?c=1#d"},
        {"/s/1", "/s/1"},
        {"", std::nullopt},
        {"a/b", std::nullopt},
        {"//elsewhere/x", std::nullopt},
        {"https://elsewhere.example/x", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"\\\\elsewhere\\x", std::nullopt},
        {"\\s\\1", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto path = c.path.is_null() ? std::nullopt : std::optional<std::string>(c.path.get<std::string>());
        EXPECT_EQ(notify::kept_path(path), c.kept) << c.path.dump();
    }
}

// The first click brings window "main" forward and navigates the page only with a kept path;
// a second click on the same toast does nothing.
TEST_F(Notify, FirstClickShowsTheWindowAndNavigatesOnlyToAKeptPath) {
    const std::vector<PathCase> cases = {
        {"/s/1", "/s/1"},
        {"/", "/"},
        {"/a\"b\\c\n", "/a\"b\\c\n"},
        {"//elsewhere/x", std::nullopt},
        {"https://elsewhere.example/x", std::nullopt},
        {"a/b", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.path.dump());
        main_window()->minimize();
        ASSERT_TRUE(main_window()->hide());
        const auto evals_before = main_window()->evals().size();
        ASSERT_TRUE(notify({{"title", "t"}, {"body", "b"}, {"path", c.path}}));
        ASSERT_TRUE(shown(i + 1));
        ASSERT_TRUE(toasts.click(i));
        EXPECT_TRUE(main_window()->visible());
        EXPECT_FALSE(main_window()->minimized());
        EXPECT_TRUE(main_window()->focused());
        auto evals = main_window()->evals();
        evals.erase(evals.begin(), evals.begin() + static_cast<std::ptrdiff_t>(evals_before));
        if (c.kept) {
            EXPECT_THAT(evals, ElementsAre("window.lumenfoldDesktopNavigate && window.lumenfoldDesktopNavigate(" +
                                           Json(*c.kept).dump() + ")"));
        } else {
            EXPECT_THAT(evals, IsEmpty());
        }

        ASSERT_TRUE(main_window()->hide());
        ASSERT_TRUE(toasts.click(i));
        EXPECT_FALSE(main_window()->visible()) << "a second click showed the window";
        EXPECT_EQ(main_window()->evals().size(), evals_before + (c.kept ? 1 : 0)) << "a second click navigated";
    }
}

TEST_F(Notify, AFailedToastIsLoggedAtWarnAndThePageGotNull) {
    toasts.set_failure("The name org.freedesktop.Notifications was not provided by any .service files");
    auto answer = notify({{"title", "t"}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, Json(nullptr));
    const std::string line =
        "[notify] toast failed: The name org.freedesktop.Notifications was not provided by any .service files";
    std::string log;
    for (int i = 0; i < 1000 && log.find(line) == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        log = read_file(log_file());
    }
    EXPECT_THAT(log, HasSubstr(line));
    EXPECT_THAT(log, HasSubstr("lumenfold_lib::notify::platform"));
    EXPECT_THAT(log, HasSubstr("WARN"));
}

// A service that keeps failing the same way (not there, or hung until each call's deadline) costs
// one line, not one a note; once a toast is shown, the next failure is told again.
TEST_F(Notify, AFailureThatRepeatsIsLoggedOnceUntilAToastIsShown) {
    const std::string line = "[notify] toast failed: Timeout was reached";
    toasts.set_failure("Timeout was reached");
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(notify({{"title", "t"}}));
    toasts.set_failure(std::nullopt);
    ASSERT_TRUE(notify({{"title", "shown"}}));
    ASSERT_TRUE(shown(1));
    toasts.set_failure("Timeout was reached");
    ASSERT_TRUE(notify({{"title", "t"}}));
    EXPECT_EQ(logged(line, 2), 2u);
    EXPECT_TRUE(queue_idle());
}

// A service that takes a call and does not answer: the next note waits for that answer, so one
// call is out however many notes come; notes beyond the queue's bound are dropped with one
// warning, and the answer lets the waiting ones go, in order.
TEST_F(Notify, AServiceThatDoesNotAnswerHasOneCallOutAndTheQueueBounded) {
    toasts.hold_answers(true);
    const std::size_t sent = notify::ToastQueue::LIMIT + 20;
    for (std::size_t i = 0; i < sent; ++i) ASSERT_TRUE(notify({{"title", "Note " + std::to_string(i)}}));
    EXPECT_EQ(toasts.held(), 1u);
    EXPECT_EQ(toasts.shown().size(), 1u);
    EXPECT_EQ(logged("further notes are dropped", 1), 1u);

    ASSERT_TRUE(toasts.answer({}));
    EXPECT_EQ(toasts.held(), 1u);
    ASSERT_EQ(toasts.shown().size(), 2u);
    EXPECT_EQ(toasts.shown().at(1).title, "Note 1");

    // The rest are answered at once, each handing out the next on the same stack frame's loop.
    toasts.hold_answers(false);
    ASSERT_TRUE(toasts.answer({}));
    const auto all = toasts.shown();
    ASSERT_EQ(all.size(), 1 + notify::ToastQueue::LIMIT);
    EXPECT_EQ(all.back().title, "Note " + std::to_string(notify::ToastQueue::LIMIT));
    EXPECT_TRUE(queue_idle());
}

TEST(ActivationSlot, OfManyClicksAtOnceOnlyOneActs) {
    notify::ActivationSlot slot(std::string("/s/1"));
    std::atomic<int> acted{0};
    std::atomic<int> with_path{0};
    std::vector<std::thread> clicks;
    for (int i = 0; i < 8; ++i)
        clicks.emplace_back([&] {
            if (auto activation = slot.take()) {
                ++acted;
                if (activation->path == "/s/1") ++with_path;
            }
        });
    for (auto& click : clicks) click.join();
    EXPECT_EQ(acted.load(), 1);
    EXPECT_EQ(with_path.load(), 1);
    EXPECT_FALSE(slot.take());
}

} // namespace
} // namespace lumenfold::lib::testing
