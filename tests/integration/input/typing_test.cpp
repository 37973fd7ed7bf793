// The `type` action into real programs, which keep a cached keyboard mapping and refresh it when
// they process a mapping change: xterm and a GTK 3 text view, each reading back exactly what was
// typed, on an idle machine and with every core busy.

#include <gtest/gtest.h>

#include "tests/fixtures/xvfb.hpp"
#include "tests/integration/input/typing_target.hpp"

#include "platform/fake/fake_backend.hpp"
#include "platform/fake/fake_os.hpp"
#include "platform/linux/x11/xlib.hpp"
#include "platform/linux/x11/xtest_input.hpp"
#include "src/device/device.hpp"
#include "src/device/dispatch.hpp"
#include "src/device/keys_text.hpp"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace lumenfold::device {
namespace {

using Json = nlohmann::json;
using lumenfold::testing::TypingTarget;

// Keeps every core busy until it is destroyed, for two minutes at most.
class BusyLoad {
public:
    BusyLoad() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i) {
            m_threads.emplace_back([this, until] {
                volatile std::uint64_t spin = 0;
                while (!m_stop.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < until) {
                    for (int k = 0; k < 100000; ++k) spin = spin + 1;
                }
            });
        }
    }
    ~BusyLoad() {
        m_stop = true;
        for (std::thread& thread : m_threads) thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// The whole keyboard map, as another client reads it (each call asks the server).
std::vector<KeySym> keyboard_map(Display* d) {
    if (d == nullptr) return {};
    int min_code = 0, max_code = 0, per_code = 0;
    XDisplayKeycodes(d, &min_code, &max_code);
    KeySym* syms = XGetKeyboardMapping(d, KeyCode(min_code), max_code - min_code + 1, &per_code);
    std::vector<KeySym> map(syms, syms + (max_code - min_code + 1) * per_code);
    XFree(syms);
    return map;
}

// Whether the keyboard map comes back to `before`; it is read until then, within a generous
// deadline, so that the check does not depend on when the codes go back to empty.
bool map_comes_back(Display* display, const std::vector<KeySym>& before) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (keyboard_map(display) != before) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// 200 different characters that no US keyboard types: Latin-1 and Latin Extended-A letters, Greek,
// Cyrillic, CJK, Hangul, symbols and emoji beyond U+FFFF.
std::u32string distinct_non_ascii() {
    std::u32string text;
    const auto add = [&](char32_t first, int count, int step = 1) {
        for (int i = 0; i < count; ++i) text += char32_t(first + i * step);
    };
    add(U'À', 30);
    add(U'Ā', 30);
    add(U'α', 25);
    add(U'а', 32);
    add(U'一', 20, 7);
    add(U'가', 15, 11);
    add(U'←', 20);
    add(U'😀', 28);
    return text;
}

// About 2,000 characters of mixed text in lines and columns.
std::u32string mixed_text() {
    const std::u32string words[] = {U"Grüße", U"naïve", U"façade", U"Ελλάδα", U"Москва", U"東京",    U"서울",
                                    U"😀",     U"€42",   U"plain",  U"ASCII",  U"text,",  U"{x: 1}",  U"Ωmega",
                                    U"Ærø",   U"Łódź",  U"日本語", U"🎉🚀",     U"a/b\\c", U"«quoted»"};
    std::u32string text;
    for (int i = 0; text.size() < 2000; ++i) {
        text += words[(i * 7) % std::size(words)];
        text += i % 9 == 8 ? U"\n" : i % 4 == 3 ? U"\t" : U" ";
    }
    return text;
}

struct TextCase {
    const char* name;
    std::u32string text;
};

const std::vector<TextCase>& texts() {
    static const std::vector<TextCase> table = {
        {"accented Latin", U"Déjà vu: naïve façade, Ærøskøbing, Łódź, Straße, œuvre, ñandú, Ångström"},
        {"Greek", U"Καλημέρα κόσμε, ΑΒΓΔ αβγδ ψω ϊΐ"},
        {"Cyrillic", U"Съешь же ещё этих мягких французских булок, да выпей чаю. ЁЖЯ"},
        {"CJK", U"日本語の文章と中文字符，한국어 텍스트"},
        {"emoji", U"😀🎉👍🏽 ❤️ 🇫🇷 ☕ 𝄞 🦀"},
        {"200 distinct", distinct_non_ascii()},
        {"mixed 2000", mixed_text()},
    };
    return table;
}

struct Setup {
    const char* target;
    bool loaded;
    int rounds = 1; // how many times the whole table is typed
};

class TypingIntoPrograms : public ::testing::TestWithParam<Setup> {
protected:
    void SetUp() override {
        auto server = lumenfold::testing::Xvfb::start();
        ASSERT_TRUE(server) << server.error();
        m_xvfb = std::move(*server);
        m_input = x11::make_xtest_input(m_xvfb->display());
        os::Os facilities{&m_env, &m_folders, &m_random, &m_clock, m_input.get(), nullptr};
        shell::AppContext context;
        context.config.identifier = "com.corvantis.lumenfold";
        auto app = shell::AppBuilder().build(m_backend, facilities, std::move(context));
        ASSERT_TRUE(app && *app);
        m_app = std::move(*app);
        m_app->manage(std::make_shared<Device>());
        // One connection for every look at the keyboard map, opened before any typing.
        m_probe = XOpenDisplay(m_xvfb->display().c_str());
        ASSERT_NE(m_probe, nullptr);
    }

    void TearDown() override {
        if (m_probe) XCloseDisplay(m_probe);
    }

    // The program this case types into.
    auto open_target() const {
        return std::string(GetParam().target) == "xterm"
                   ? TypingTarget::xterm(m_xvfb->display())
                   : TypingTarget::gtk_text_view(m_xvfb->display(),
                                                 LUMENFOLD_BINARY_DIR "/tests/integration/input/gtk_text_target");
    }

    std::unique_ptr<lumenfold::testing::Xvfb> m_xvfb;
    std::unique_ptr<os::InputSystem> m_input;
    fake::FakeBackend m_backend;
    fake::FakeEnvironment m_env;
    fake::FakeFolders m_folders;
    fake::FakeRandom m_random;
    fake::FakeClock m_clock;
    std::unique_ptr<shell::App> m_app;
    Display* m_probe = nullptr;
};

TEST_P(TypingIntoPrograms, EveryTextArrivesExactly) {
    auto target = open_target();
    ASSERT_TRUE(target) << target.error();
    const std::vector<KeySym> map_before = keyboard_map(m_probe);
    ASSERT_FALSE(map_before.empty());

    std::optional<BusyLoad> load;
    if (GetParam().loaded) load.emplace();
    std::size_t seen = (*target)->received().size();
    int number = 0;
    for (int round = 0; round < GetParam().rounds; ++round)
        for (const TextCase& row : texts()) {
            // Each text ends with a line of its own, so that the terminal hands it over and the end
            // is known even when characters went missing.
            const std::string marker = "\n<<end " + std::to_string(++number) + ">>\n";
            const std::string text = encode_utf8(row.text);
            auto typed = dispatch_action(*m_app, "type", Json{{"text", text + marker}});
            ASSERT_TRUE(typed) << row.name << ": " << typed.error();
            const std::string received = (*target)->wait_for_tail(marker, std::chrono::seconds(30));
            ASSERT_GE(received.size(), seen) << row.name;
            const std::string got = received.substr(seen);
            EXPECT_EQ(got, text + marker) << (*target)->name() << ", " << row.name;
            // Resynchronise on the marker when something went wrong, so the next row stands alone.
            seen = got.ends_with(marker) ? received.size() : (*target)->received().size();
            EXPECT_TRUE(map_comes_back(m_probe, map_before)) << row.name;
        }
}

struct Succession {
    const char* name;
    std::u32string first, second;
};

// The second action starts as soon as the first has answered, while the first one's spare key
// codes still carry its characters.
const std::vector<Succession>& successions() {
    static const std::vector<Succession> table = {
        {"same characters", U"é€ñ ßü", U"é€ñ ßü"},
        {"different characters", U"äöü€", U"αβγδ"},
        {"some the same", U"Grüße, Ελλάδα", U"Ελλάδα, Grüße, Москва"},
        // The first takes every spare key code, so the second needs the first one's codes back.
        {"every code taken", distinct_non_ascii().substr(0, 60), U"日本語 ЁЖЯ ψω"},
        {"every code taken, then the same", distinct_non_ascii().substr(0, 60), distinct_non_ascii().substr(20, 40)},
        // The second starts on the codes left empty and takes over the first one's as it goes.
        {"a few codes taken, then many characters", U"äöüßéèàç€£ñÆ", distinct_non_ascii().substr(30, 100)},
    };
    return table;
}

class QuickSuccession : public TypingIntoPrograms {};

TEST_P(QuickSuccession, BothTextsArriveExactly) {
    auto target = open_target();
    ASSERT_TRUE(target) << target.error();
    const std::vector<KeySym> map_before = keyboard_map(m_probe);
    ASSERT_FALSE(map_before.empty());
    std::size_t seen = (*target)->received().size();
    int number = 0;
    for (const Succession& row : successions()) {
        std::string sent;
        for (const std::u32string* text : {&row.first, &row.second}) {
            const std::string typed = encode_utf8(*text) + "\n<<end " + std::to_string(++number) + ">>\n";
            auto answer = dispatch_action(*m_app, "type", Json{{"text", typed}});
            ASSERT_TRUE(answer) << row.name << ": " << answer.error();
            sent += typed;
        }
        const std::string marker = "<<end " + std::to_string(number) + ">>\n";
        const std::string received = (*target)->wait_for_tail(marker, std::chrono::seconds(30));
        ASSERT_GE(received.size(), seen) << row.name;
        const std::string got = received.substr(seen);
        EXPECT_EQ(got, sent) << (*target)->name() << ", " << row.name;
        seen = got.ends_with(marker) ? received.size() : (*target)->received().size();
        EXPECT_TRUE(map_comes_back(m_probe, map_before)) << row.name;
    }
}

std::string setup_name(const ::testing::TestParamInfo<Setup>& info) {
    return std::string(info.param.target) + (info.param.loaded ? "_loaded" : "_idle");
}

INSTANTIATE_TEST_SUITE_P(Programs, TypingIntoPrograms,
                         ::testing::Values(Setup{"xterm", false}, Setup{"xterm", true, 3}, Setup{"gtk", false},
                                           Setup{"gtk", true, 3}),
                         setup_name);

INSTANTIATE_TEST_SUITE_P(Programs, QuickSuccession, ::testing::Values(Setup{"xterm", false}, Setup{"gtk", false}),
                         setup_name);

} // namespace
} // namespace lumenfold::device
