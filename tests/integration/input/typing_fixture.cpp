/*
 * Helpers and a fixture for the typing tests. They read the keyboard's modifiers, group and held
 * keys over an X connection, wait for the keyboard map to return to a snapshot, and hold a table
 * of short texts in one script each. SetUp starts an X server, builds the application on XTest
 * input with fake OS facilities, and opens the probe connection. type_rows drives the
 * application's "type" action row by row, waits until the target reports each row's numbered
 * marker, and compares only the new bytes. It then checks the map and state against snapshots
 * taken before typing, so SetUp must have run first.
 */
#include "tests/integration/input/typing_fixture.hpp"

#include "platform/linux/x11/xtest_input.hpp"
#include "src/device/keys_text.hpp"

#include <chrono>
#include <thread>

namespace lumenfold::device {

std::ostream& operator<<(std::ostream& out, const KeyboardStateSeen& state) {
    out << "locked " << state.locked << ", latched " << state.latched << ", base " << state.base << ", group "
        << state.group << ", keys down";
    // `keys` is a 256-bit vector: key code c is bit c % 8 of byte c / 8, so code 50 is bit 2 of
    // byte 6.
    for (int code = 0; code < 256; ++code)
        if ((state.keys[code / 8] >> (code % 8)) & 1) out << " " << code;
    return out;
}

KeyboardStateSeen keyboard_state(Display* d) {
    KeyboardStateSeen seen;
    XkbStateRec state{};
    // Only the locked group is kept, not the effective group, alongside the three modifier masks.
    XkbGetState(d, XkbUseCoreKbd, &state);
    seen.locked = state.locked_mods;
    seen.latched = state.latched_mods;
    seen.base = state.base_mods;
    seen.group = state.locked_group;
    // XQueryKeymap fills exactly 32 bytes, which is the size of `keys`.
    XQueryKeymap(d, seen.keys.data());
    return seen;
}

bool map_comes_back(Display* display, const std::vector<KeySym>& before) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The first read happens before any sleep, so an already restored map answers true at once;
    // otherwise it polls every 20 ms.
    while (keyboard_map(display) != before) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

const std::vector<TextCase>& short_texts() {
    // A function-local static, built once on first use and handed out by reference.
    static const std::vector<TextCase> table = {
        {"accented Latin", U"Déjà vu: naïve façade, Ærøskøbing, Łódź, Straße, œuvre, ñandú, Ångström"},
        {"Greek", U"Καλημέρα κόσμε, ΑΒΓΔ αβγδ ψω ϊΐ"},
        {"Cyrillic", U"Съешь же ещё этих мягких французских булок, да выпей чаю. ЁЖЯ"},
        {"CJK", U"日本語の文章と中文字符，한국어 텍스트"},
        {"emoji", U"😀🎉👍🏽 ❤️ 🇫🇷 ☕ 𝄞 🦀"},
    };
    return table;
}

void TypingFixture::SetUp() {
    auto server = lumenfold::testing::Xvfb::start();
    // An ASSERT in SetUp returns early, so m_probe stays null and TearDown closes nothing.
    ASSERT_TRUE(server) << server.error();
    m_xvfb = std::move(*server);
    m_input = x11::make_xtest_input(m_xvfb->display());
    // The application gets the XTest input system of this server but does not own it; m_app is
    // declared after m_input, so it is destroyed first.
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

void TypingFixture::TearDown() {
    if (m_probe) XCloseDisplay(m_probe);
}

void TypingFixture::type_rows(lumenfold::testing::TypingTarget& target, const std::vector<TextCase>& rows,
                              const std::vector<KeySym>& map_before, const KeyboardStateSeen& state_before,
                              int rounds) {
    // Only bytes after what the target already holds are compared, so earlier output does not
    // count.
    std::size_t seen = target.received().size();
    int number = 0;
    for (int round = 0; round < rounds; ++round)
        for (const TextCase& row : rows) {
            // `number` runs across rounds and rows, so every marker is unique: with 2 rounds of 5
            // rows the markers go from 1 to 10. An earlier marker therefore cannot satisfy a later
            // wait.
            const std::string marker = "\n<<end " + std::to_string(++number) + ">>\n";
            const std::string text = encode_utf8(row.text);
            auto typed = dispatch_action(*m_app, "type", nlohmann::json{{"text", text + marker}});
            ASSERT_TRUE(typed) << row.name << ": " << typed.error();
            const std::string received = target.wait_for_tail(marker, std::chrono::seconds(30));
            // substr would throw if the output had shrunk below `seen`, so this check comes first.
            ASSERT_GE(received.size(), seen) << row.name;
            const std::string got = received.substr(seen);
            EXPECT_EQ(got, text + marker) << target.name() << ", " << row.name;
            // Resynchronise on the marker when something went wrong, so the next row stands alone.
            seen = got.ends_with(marker) ? received.size() : target.received().size();
            EXPECT_TRUE(map_comes_back(m_probe, map_before)) << row.name;
            EXPECT_EQ(keyboard_state(m_probe), state_before) << row.name;
        }
}

Result<std::unique_ptr<lumenfold::testing::TypingTarget>> TypingFixture::open_target(const std::string& target) const {
    return target == "xterm" ? lumenfold::testing::TypingTarget::xterm(m_xvfb->display())
                             : lumenfold::testing::TypingTarget::gtk_text_view(
                                   m_xvfb->display(), LUMENFOLD_BINARY_DIR "/tests/integration/input/gtk_text_target");
}

std::string setup_name(const ::testing::TestParamInfo<Setup>& info) {
    // For example, {"xterm", true} gives "xterm_loaded".
    return std::string(info.param.target) + (info.param.loaded ? "_loaded" : "_idle");
}

} // namespace lumenfold::device
