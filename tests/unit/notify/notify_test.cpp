// `notify` on the fake backend: which notes are read, which paths are kept, what the toast
// carries, and what its clicks do to window "main".

#include "tests/unit/lib/lib_fixture.hpp"

#include "src/notify/kept_path.hpp"

#include <gmock/gmock.h>

#include <chrono>
#include <thread>

namespace lumenfold::lib::testing {
namespace {

using shell::Json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class Notify : public HostPageFixture {
protected:
    Result<Json> notify(Json note) { return host_call("notify", {{"note", std::move(note)}}); }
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
    ASSERT_TRUE(notify({{"title", "last"}}));
    ASSERT_TRUE(shown(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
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

} // namespace
} // namespace lumenfold::lib::testing
