// clipboard_get and clipboard_set against the GTK clipboard on a private X server, with other X
// clients on the other side: xclip reads what the action set and offers what the action reads,
// and a client of this test takes the clipboard and never answers. The main loop runs on the
// test's main thread while each action runs on a thread of its own, as the actions do in the
// program.

#include <gtest/gtest.h>

#include "platform/linux/gtk/gtk_clipboard.hpp"
#include "src/device/actions/clipboard.hpp"
#include "tests/fixtures/eventually.hpp"

#include "platform/linux/x11/xlib.hpp"

#include <glib.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <optional>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace lumenfold::device {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

constexpr const char* HELD =
    "Can't read the clipboard: The native clipboard is not accessible due to being held by another party.";

class RealClock : public os::Clock {
public:
    std::chrono::steady_clock::time_point monotonic_now() override { return std::chrono::steady_clock::now(); }
    std::uint64_t unix_seconds() override { return 0; }
    void sleep_for(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

// Runs the main loop until `future` is ready; the bound only keeps a broken test from hanging.
template <class T>
T spin_for(std::future<T>& future) {
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (future.wait_for(0ms) != std::future_status::ready) {
        if (std::chrono::steady_clock::now() > limit) ADD_FAILURE() << "no answer within 60 s";
        while (g_main_context_iteration(nullptr, FALSE)) {}
        std::this_thread::sleep_for(1ms);
    }
    return future.get();
}

// Standard output of a shell command, run while the main loop serves our side of the clipboard.
std::string shell(const std::string& command) {
    auto output = std::async(std::launch::async, [command] {
        std::string text;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            std::array<char, 4096> buffer{};
            for (std::size_t got; (got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
                text.append(buffer.data(), got);
            pclose(pipe);
        }
        return text;
    });
    return spin_for(output);
}

using lumenfold::testing::eventually;

class ClipboardActions : public ::testing::Test {
protected:
    void TearDown() override {
        for (pid_t pid : m_owners) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }

    ActionResult get() {
        auto answer = std::async(std::launch::async,
                                 [this] { return action_clipboard_get(m_clipboard.get(), &m_clock, Json::object()); });
        return spin_for(answer);
    }
    ActionResult set(const std::string& text) {
        auto answer = std::async(std::launch::async, [this, text] {
            return action_clipboard_set(m_clipboard.get(), &m_clock, Json{{"text", text}});
        });
        return spin_for(answer);
    }
    std::string pasted() { return shell("xclip -o -selection clipboard 2>/dev/null"); }
    // What a program that asks for `target` pastes.
    std::string pasted(const std::string& target) {
        return shell("xclip -o -selection clipboard -t '" + target + "' 2>/dev/null");
    }
    std::string targets() { return shell("xclip -o -selection clipboard -t TARGETS 2>/dev/null"); }

    // Another program offers `bytes` on the clipboard as `target` until the test ends.
    void offer_with_xclip(const std::string& bytes, const std::string& target) {
        const std::string file = ::testing::TempDir() + "clipboard-offer-" + std::to_string(getpid()) + "-" +
                                 std::to_string(m_owners.size());
        std::ofstream(file, std::ios::binary) << bytes;
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            execlp("xclip", "xclip", "-quiet", "-selection", "clipboard", "-t", target.c_str(), "-i", file.c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        m_owners.push_back(pid);
        // Taken once a reader gets these bytes: an earlier owner offered others.
        ASSERT_TRUE(eventually(20s, [&] { return pasted(target) == bytes; })) << "xclip did not take the clipboard";
    }

    std::unique_ptr<os::Clipboard> m_clipboard = gtk::make_gtk_clipboard();
    RealClock m_clock;
    std::vector<pid_t> m_owners;
};

TEST_F(ClipboardActions, TextSetByTheActionIsPastedByAnotherProgramAndStaysOnOffer) {
    const std::string text = "Gr\xC3\xBC\xC3\x9F"
                             "e \xF0\x9F\x91\x8B\nsecond line\twith a tab";
    ASSERT_EQ(set(text), Json(nullptr));
    EXPECT_EQ(pasted(), text);
    // Later, with the main loop going on in between, other programs can still paste it.
    auto pause = std::async(std::launch::async, [] {
        std::this_thread::sleep_for(1500ms);
        return 0;
    });
    spin_for(pause);
    EXPECT_EQ(pasted(), text);
    EXPECT_EQ(shell("xclip -o -selection clipboard -t UTF8_STRING 2>/dev/null"), text);
    // This program reads its own text back too.
    const auto own = get();
    ASSERT_TRUE(own) << own.error();
    EXPECT_EQ((*own)["text"], text);

    ASSERT_EQ(set(""), Json(nullptr));
    EXPECT_EQ(pasted(), "");
}

TEST_F(ClipboardActions, TextOfAnotherProgramIsReadAsUtf8) {
    const std::string text = "caf\xC3\xA9 \xF0\x9F\x8E\x89 \xE2\x82\xAC \xE4\xB8\xAD\xE6\x96\x87\nend";
    offer_with_xclip(text, "UTF8_STRING");
    const auto read = get();
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->dump(), (Json{{"text", text}}).dump());
}

// Every text target that this program offers carries the text exactly as the action got it: line
// ends and NULs as they stand; STRING, which is Latin-1, only a text that Latin-1 can hold.
TEST_F(ClipboardActions, TextSetByTheActionReachesEveryTargetAsItIs) {
    struct Case {
        std::string name;
        std::string text;
        std::optional<std::string> latin1; // what STRING carries; none when it is refused
    };
    using namespace std::string_literals;
    const std::vector<Case> cases = {
        {"carriage returns", "one\rtwo\r", "one\rtwo\r"},
        {"line feeds", "one\ntwo\n\n", "one\ntwo\n\n"},
        {"CR LF", "one\r\ntwo\r\n", "one\r\ntwo\r\n"},
        {"a NUL inside", "before\0after"s, "before\0after"s},
        {"Latin-1 letters",
         "Gr\xC3\xBC\xC3\x9F"
         "e\r\n\xC3\xA9t\xC3\xA9",
         "Gr\xFC\xDF"
         "e\r\n\xE9t\xE9"},
        {"beyond Latin-1", "\xE2\x82\xAC \xF0\x9F\x91\x8B\r\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(set(c.text), Json(nullptr));
        for (const char* target : {"UTF8_STRING", "text/plain;charset=utf-8", "TEXT", "text/plain"}) {
            SCOPED_TRACE(target);
            EXPECT_EQ(pasted(target), c.text);
        }
        EXPECT_EQ(pasted("STRING"), c.latin1.value_or(""));
        // Read back by this program: the text up to its first NUL.
        const auto own = get();
        ASSERT_TRUE(own) << own.error();
        EXPECT_EQ((*own)["text"], c.text.substr(0, c.text.find('\0')));
    }
}

// Another program's text is read as it offers it, on whichever text target it offers: UTF-8 as it
// is, STRING from Latin-1, each cut at its first NUL; bytes that are not UTF-8 are no text.
TEST_F(ClipboardActions, TextOfAnotherProgramIsReadAsItIsOnEachTarget) {
    using namespace std::string_literals;
    const std::string NOT_CONVERTED =
        "Can't read the clipboard: The image or the text that was about the be transferred to/from the clipboard "
        "could not be converted to the appropriate format.";
    struct Case {
        std::string target;
        std::string bytes;
        Result<std::string> read;
    };
    const std::vector<Case> cases = {
        {"UTF8_STRING", "a\rb\r\nc\nd\r\n", "a\rb\r\nc\nd\r\n"},
        {"UTF8_STRING", "before\0after"s, "before"},
        {"UTF8_STRING", "bad \xFF\xFE", fail(NOT_CONVERTED)},
        {"UTF8_STRING", "cut \xC3", fail(NOT_CONVERTED)},
        {"UTF8_STRING", "invalid after the NUL\0\xFF"s, fail(NOT_CONVERTED)},
        {"text/plain;charset=utf-8", "line\r\nnext\n\xE2\x82\xAC", "line\r\nnext\n\xE2\x82\xAC"},
        {"text/plain;charset=utf-8", "surrogate \xED\xA0\x80", fail(NOT_CONVERTED)},
        {"STRING", "caf\xE9\r\nx\ry", "caf\xC3\xA9\r\nx\ry"},
        {"STRING", "a\0b"s, "a"},
        {"TEXT",
         "Gr\xC3\xBC\xC3\x9F"
         "e\r\n",
         "Gr\xC3\xBC\xC3\x9F"
         "e\r\n"},
        {"text/plain", "x\r\ny", "x\r\ny"},
        {"text/plain", "\x80", fail(NOT_CONVERTED)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target + " " + ::testing::PrintToString(c.bytes));
        offer_with_xclip(c.bytes, c.target);
        const auto read = get();
        if (c.read) {
            ASSERT_TRUE(read) << read.error();
            EXPECT_EQ(read->dump(), (Json{{"text", *c.read}}).dump());
        } else {
            ASSERT_FALSE(read) << read->dump();
            EXPECT_EQ(read.error(), c.read.error());
        }
    }
}

// This program's own text comes back from memory, however large: through the X server 100 MB would
// take longer than a reader waits. Once another program has taken the clipboard, its text is read.
TEST_F(ClipboardActions, OurOwnLargeTextIsReadBackWholeAndLosesToTheNextOwner) {
    constexpr std::size_t SIZE = 100 * 1024 * 1024;
    std::string text(SIZE, 'x');
    for (std::size_t i = 0; i < SIZE; i += 4096) text[i] = '\n';
    ASSERT_EQ(set(text), Json(nullptr));
    const auto own = get();
    ASSERT_TRUE(own) << own.error();
    EXPECT_TRUE((*own)["text"] == text);
    EXPECT_EQ(shell("xclip -o -selection clipboard 2>/dev/null | wc -c"), std::to_string(SIZE) + "\n");

    offer_with_xclip("the next owner's", "UTF8_STRING");
    const auto next = get();
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(next->dump(), (Json{{"text", "the next owner's"}}).dump());
}

TEST_F(ClipboardActions, OnlyAPictureOnTheClipboardIsNotText) {
    offer_with_xclip(std::string("\x89PNG\r\n\x1a\n", 8) + "picture bytes", "image/png");
    const auto read = get();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "Can't read the clipboard: The clipboard contents were not available in the requested "
                            "format or the clipboard is empty.");
}

TEST_F(ClipboardActions, AnOwnerThatNeverAnswersGivesTheHeldTextAndBlocksNothing) {
    // A client that takes the clipboard and then never reads a request.
    Display* silent = XOpenDisplay(nullptr);
    ASSERT_NE(silent, nullptr);
    const Window window = XCreateSimpleWindow(silent, DefaultRootWindow(silent), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(silent, "CLIPBOARD", False);
    XSetSelectionOwner(silent, clipboard, window, CurrentTime);
    XSync(silent, False);
    ASSERT_EQ(XGetSelectionOwner(silent, clipboard), window);

    // The main loop keeps running while the action waits for the owner.
    std::atomic<int> ticks{0};
    const guint ticker = g_timeout_add(
        50,
        [](gpointer data) -> gboolean {
            ++*static_cast<std::atomic<int>*>(data);
            return G_SOURCE_CONTINUE;
        },
        &ticks);
    const auto started = std::chrono::steady_clock::now();
    const auto read = get();
    const auto waited = std::chrono::steady_clock::now() - started;
    g_source_remove(ticker);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), HELD);
    EXPECT_GE(waited, gtk::CLIPBOARD_DEADLINE);
    EXPECT_GT(ticks.load(), 5);

    // Setting the clipboard takes it over from the silent owner.
    ASSERT_EQ(set("taken over"), Json(nullptr));
    EXPECT_EQ(pasted(), "taken over");
    XDestroyWindow(silent, window);
    XCloseDisplay(silent);
}

TEST_F(ClipboardActions, ABusyClipboardIsHeldByAnotherCaller) {
    // While one caller holds the clipboard open, every attempt of another one fails.
    auto held = m_clipboard->open();
    ASSERT_TRUE(held);
    const auto refused = get();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), HELD);
    held->reset();
    ASSERT_EQ(set("free again"), Json(nullptr));
    EXPECT_EQ(pasted(), "free again");
}

} // namespace
} // namespace lumenfold::device
