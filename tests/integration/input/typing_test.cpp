// The `type` action into real programs, which keep a cached keyboard mapping and refresh it when
// they process a mapping change: xterm and a GTK 3 text view, each reading back exactly what was
// typed, on an idle machine and with every core busy, whatever the keyboard's locks, held keys
// and layout.

#include <gtest/gtest.h>

#include "tests/integration/input/typing_fixture.hpp"

#include "src/device/keys_text.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

namespace lumenfold::device {
namespace {

using Json = nlohmann::json;
using lumenfold::testing::TypingTarget;

// A heavy load: stress-ng with four CPU workers per core, in a process group of its own, ended
// when this is destroyed and by its own time-out (two minutes) at the latest.
class HeavyLoad {
public:
    HeavyLoad() {
        // A load that never starts must not pass for one (scripts/install-deps.sh installs it).
        if (std::system("command -v stress-ng > /dev/null") != 0) return;
        const std::string workers = std::to_string(4 * std::max(1u, std::thread::hardware_concurrency()));
        m_pid = fork();
        if (m_pid == 0) {
            setpgid(0, 0);
            execlp("stress-ng", "stress-ng", "--cpu", workers.c_str(), "--timeout", "120s", "--quiet", nullptr);
            _exit(127);
        }
        if (m_pid > 0) setpgid(m_pid, m_pid);
    }
    ~HeavyLoad() {
        if (m_pid <= 0) return;
        kill(-m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
        // stress-ng's workers end with their parent's signal; any still left go now.
        kill(-m_pid, SIGKILL);
    }
    HeavyLoad(const HeavyLoad&) = delete;
    HeavyLoad& operator=(const HeavyLoad&) = delete;
    bool started() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
};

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

// 278 different characters, each once: every hiragana, the Russian alphabet and emoji beyond U+FFFF.
std::u32string distinct_278() {
    std::u32string text;
    for (char32_t c = U'ぁ'; c <= U'ゖ'; ++c) text += c;                // 86
    for (char32_t c = U'А'; c <= U'я'; ++c) text += c;                  // 64
    for (char32_t c = U'\U0001F400'; text.size() < 278; ++c) text += c; // 128
    return text;
}

// `count` characters drawn (with a fixed seed) from `pool`.
std::u32string drawn(const std::u32string& pool, std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
    std::u32string text;
    for (std::size_t i = 0; i < count; ++i) text += pool[pick(random)];
    return text;
}

// About 370 characters: printable ASCII, newline, tab, and non-ASCII from five scripts.
std::u32string pool_370() {
    std::u32string pool;
    for (char32_t c = U' '; c <= U'~'; ++c) pool += c;
    pool += U"\n\t";
    for (char32_t c = U'À'; c <= U'ÿ'; ++c) pool += c;
    for (char32_t c = U'α'; c <= U'ω'; ++c) pool += c;
    for (char32_t c = U'А'; c <= U'я'; ++c) pool += c;
    for (char32_t c = U'ぁ'; c <= U'ゖ'; ++c) pool += c;
    for (char32_t c = U'\U0001F600'; pool.size() < 370; ++c) pool += c;
    return pool;
}

std::u32string hiragana_40() {
    std::u32string pool;
    for (char32_t c = U'あ'; pool.size() < 40; ++c) pool += c;
    return pool;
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

const std::vector<TextCase>& texts() {
    static const std::vector<TextCase> table = [] {
        std::vector<TextCase> rows = short_texts();
        rows.insert(rows.end(), {
                                    {"200 distinct", distinct_non_ascii()},
                                    {"mixed 2000", mixed_text()},
                                    {"278 distinct", distinct_278()},
                                    {"3000 from 370", drawn(pool_370(), 3000, 25)},
                                    {"1000 from 40 hiragana", drawn(hiragana_40(), 1000, 40)},
                                });
        return rows;
    }();
    return table;
}

TEST_P(TypingIntoPrograms, EveryTextArrivesExactly) {
    auto target = open_target();
    ASSERT_TRUE(target) << target.error();
    const std::vector<KeySym> map_before = keyboard_map(m_probe);
    ASSERT_FALSE(map_before.empty());
    const KeyboardStateSeen state_before = keyboard_state(m_probe);

    std::optional<HeavyLoad> load;
    if (GetParam().loaded) {
        load.emplace();
        ASSERT_TRUE(load->started()) << "stress-ng is needed for the loaded rows";
    }
    type_rows(**target, texts(), map_before, state_before, GetParam().rounds);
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
    std::optional<HeavyLoad> load;
    if (GetParam().loaded) {
        load.emplace();
        ASSERT_TRUE(load->started()) << "stress-ng is needed for the loaded rows";
    }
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

// Texts typed with another keyboard layout set before the program starts; with `group`, a keymap
// of two layouts whose second one is in effect.
struct LayoutSetup {
    const char* layout;
    const char* target;
    int group = 0;
};

class LayoutsOf : public TypingFixture, public ::testing::WithParamInterface<LayoutSetup> {};

TEST_P(LayoutsOf, AsciiAndMixedTextsArriveExactly) {
    const std::string command = "setxkbmap -display " + m_xvfb->display() + " -layout " + GetParam().layout;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    if (GetParam().group != 0) {
        XkbLockGroup(m_probe, XkbUseCoreKbd, unsigned(GetParam().group));
        XSync(m_probe, False);
    }
    auto target = open_target(GetParam().target);
    ASSERT_TRUE(target) << target.error();
    const std::vector<KeySym> map_before = keyboard_map(m_probe);
    const KeyboardStateSeen state_before = keyboard_state(m_probe);
    const std::string texts[] = {
        "The quick brown fox jumps over the lazy dog. 0123456789 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~\tzy YZ qa QA mw",
        "Grüße, naïve façade: Straße, ÀÉÎÕÜ àéîõü ç € § ° µ — Москва, Ёжик, 東京 😀, abc 123",
    };
    std::size_t seen = (*target)->received().size();
    int number = 0;
    for (const std::string& text : texts) {
        const std::string marker = "\n<<end " + std::to_string(++number) + ">>\n";
        auto typed = dispatch_action(*m_app, "type", Json{{"text", text + marker}});
        ASSERT_TRUE(typed) << typed.error();
        const std::string received = (*target)->wait_for_tail(marker, std::chrono::seconds(30));
        ASSERT_GE(received.size(), seen);
        const std::string got = received.substr(seen);
        EXPECT_EQ(got, text + marker) << (*target)->name() << ", " << GetParam().layout;
        seen = got.ends_with(marker) ? received.size() : (*target)->received().size();
        EXPECT_TRUE(map_comes_back(m_probe, map_before));
        EXPECT_EQ(keyboard_state(m_probe), state_before);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, LayoutsOf,
                         ::testing::Values(LayoutSetup{"de", "xterm"}, LayoutSetup{"de", "gtk"},
                                           LayoutSetup{"fr", "xterm"}, LayoutSetup{"fr", "gtk"},
                                           LayoutSetup{"ru", "xterm"}, LayoutSetup{"ru", "gtk"},
                                           LayoutSetup{"us,ru", "xterm", 1}, LayoutSetup{"us,ru", "gtk", 1}),
                         [](const ::testing::TestParamInfo<LayoutSetup>& info) {
                             std::string name = std::string(info.param.layout) + "_" + info.param.target;
                             std::replace(name.begin(), name.end(), ',', '_');
                             return info.param.group ? name + "_second_group" : name;
                         });

// Under load xterm, whose proof is its process, types the table twice; the GTK view, whose proof
// is the ping and which takes about a minute for one loaded table, once.
INSTANTIATE_TEST_SUITE_P(Programs, TypingIntoPrograms,
                         ::testing::Values(Setup{"xterm", false}, Setup{"xterm", true, 2}, Setup{"gtk", false},
                                           Setup{"gtk", true, 1}),
                         setup_name);

INSTANTIATE_TEST_SUITE_P(Programs, QuickSuccession,
                         ::testing::Values(Setup{"xterm", false}, Setup{"xterm", true}, Setup{"gtk", false}),
                         setup_name);

} // namespace
} // namespace lumenfold::device
