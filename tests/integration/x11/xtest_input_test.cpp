/*
 * Drives the XTest input controller against a single-screen Xvfb server of 1824x768 and checks
 * what really reached the server. It uses a TestWindow that holds the focus and a separate probe
 * connection. The tests cover key order and modifier state, named keys, text with characters
 * missing from the keyboard map, buttons and wheels, the releases a close produces, spare key
 * codes lent to characters and given back, two controllers typing at once, and the errors for
 * untypeable input or a missing server. SetUp gives each test its own server, window, input
 * system, controller and probe. Tests that close the controller themselves then watch the keyboard
 * map through the probe.
 */
#include <gtest/gtest.h>

#include "platform/linux/x11/xtest_input.hpp"
#include "platform/os/input_errors.hpp"
#include "tests/fixtures/eventually.hpp"
#include "tests/fixtures/keyboard_map.hpp"
#include "tests/fixtures/xvfb.hpp"
#include "tests/integration/x11/test_window.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace lumenfold::testing {
namespace {

using namespace std::chrono_literals;
using os::Direction;
using os::Key;
using os::KeyEvent;
using os::NamedKey;

constexpr unsigned screen_width = 1824;
constexpr unsigned screen_height = 768;

// Each character becomes a press immediately followed by its release.
std::vector<KeyEvent> clicks_of(std::u32string_view text) {
    std::vector<KeyEvent> events;
    for (char32_t c : text) {
        events.push_back({Key::of(c), true});
        events.push_back({Key::of(c), false});
    }
    return events;
}

// The key codes that have no keysym at all, as another client sees them.
int empty_key_codes(Display* display) {
    int min_code = 0, max_code = 0, per_code = 0;
    XDisplayKeycodes(display, &min_code, &max_code);
    // The mapping holds per_code keysyms for each code from min_code to max_code, one row after
    // another.
    KeySym* syms = XGetKeyboardMapping(display, KeyCode(min_code), max_code - min_code + 1, &per_code);
    int empty = 0;
    // Rows are indexed from 0, relative to min_code; a code counts only if every keysym in its row
    // is NoSymbol.
    for (int code = 0; code <= max_code - min_code; ++code)
        empty +=
            std::all_of(syms + code * per_code, syms + (code + 1) * per_code, [](KeySym s) { return s == NoSymbol; });
    XFree(syms);
    return empty;
}

class XTestInput : public ::testing::Test {
protected:
    void SetUp() override {
        auto server =
            Xvfb::start({.width = screen_width, .height = screen_height, .monitors = {}, .set_display = true});
        ASSERT_TRUE(server) << server.error();
        m_xvfb = std::move(*server);
        // The window covers the whole screen and holds the focus, so every key and every pointer
        // event reaches it.
        auto window = TestWindow::open(m_xvfb->display(), 0, 0, screen_width, screen_height);
        ASSERT_TRUE(window) << window.error();
        m_window = std::move(*window);
        m_input = x11::make_xtest_input();
        auto controller = m_input->open();
        ASSERT_TRUE(controller) << controller.error();
        m_controller = std::move(*controller);
        m_probe = XOpenDisplay(m_xvfb->display().c_str());
        ASSERT_NE(m_probe, nullptr);
    }

    void TearDown() override {
        // Closing the controller may already have happened in the test; resetting an empty pointer
        // does nothing.
        m_controller.reset();
        if (m_probe) XCloseDisplay(m_probe);
    }

    // Keeps the events of one type in the order they arrived.
    std::vector<SeenEvent> of_type(int type, const std::vector<SeenEvent>& events) {
        std::vector<SeenEvent> kept;
        std::copy_if(events.begin(), events.end(), std::back_inserter(kept),
                     [&](const SeenEvent& e) { return e.type == type; });
        return kept;
    }

    std::unique_ptr<Xvfb> m_xvfb;
    std::unique_ptr<TestWindow> m_window;
    std::unique_ptr<os::InputSystem> m_input;
    std::unique_ptr<os::InputController> m_controller;
    Display* m_probe = nullptr;
};

struct SeenKey {
    int type;
    KeySym keysym;
    unsigned state;
    friend bool operator==(const SeenKey&, const SeenKey&) = default;
};

std::ostream& operator<<(std::ostream& out, const SeenKey& key) {
    return out << (key.type == KeyPress ? "press " : "release ") << XKeysymToString(key.keysym) << " state "
               << key.state;
}

std::vector<SeenKey> keys_of(const std::vector<SeenEvent>& events) {
    std::vector<SeenKey> keys;
    for (const SeenEvent& e : events) {
        if (e.type == KeyPress || e.type == KeyRelease)
            keys.push_back({e.type, e.keysym, e.state & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask)});
    }
    return keys;
}

// The state is the one before each event: Shift_L is pressed with only Control in it and released
// with both. Because Shift is held, 't' arrives as XK_T.
const std::vector<SeenKey> ctrl_shift_t = {
    {KeyPress, XK_Control_L, 0},
    {KeyPress, XK_Shift_L, ControlMask},
    {KeyPress, XK_T, ControlMask | ShiftMask},
    {KeyRelease, XK_T, ControlMask | ShiftMask},
    {KeyRelease, XK_Shift_L, ControlMask | ShiftMask},
    {KeyRelease, XK_Control_L, ControlMask},
};

TEST_F(XTestInput, ModifiersAndKeyArriveInOrderOneCallAtATime) {
    ASSERT_TRUE(m_controller->key(Key::of(NamedKey::Control), Direction::Press));
    ASSERT_TRUE(m_controller->key(Key::of(NamedKey::Shift), Direction::Press));
    ASSERT_TRUE(m_controller->key(Key::of(U't'), Direction::Click));
    ASSERT_TRUE(m_controller->key(Key::of(NamedKey::Shift), Direction::Release));
    ASSERT_TRUE(m_controller->key(Key::of(NamedKey::Control), Direction::Release));
    // settle returns every event seen, including any motion; keys_of keeps only the keys.
    EXPECT_EQ(keys_of(m_window->settle()), ctrl_shift_t);
}

TEST_F(XTestInput, ModifiersAndKeyArriveInOrderInOneBatch) {
    // In a KeyEvent, true means press and false means release.
    const std::vector<KeyEvent> batch = {
        {Key::of(NamedKey::Control), true},
        {Key::of(NamedKey::Shift), true},
        {Key::of(U't'), true},
        {Key::of(U't'), false},
        {Key::of(NamedKey::Shift), false},
        {Key::of(NamedKey::Control), false},
    };
    ASSERT_TRUE(m_controller->send(batch));
    EXPECT_EQ(keys_of(m_window->settle()), ctrl_shift_t);
}

TEST_F(XTestInput, NamedKeysArriveAsTheirKeysyms) {
    // PageUp and PageDown arrive as XK_Prior and XK_Next, and Meta arrives as XK_Super_L.
    const std::vector<std::pair<NamedKey, KeySym>> table = {
        {NamedKey::Alt, XK_Alt_L},     {NamedKey::Meta, XK_Super_L},
        {NamedKey::Up, XK_Up},         {NamedKey::Down, XK_Down},
        {NamedKey::Left, XK_Left},     {NamedKey::Right, XK_Right},
        {NamedKey::Home, XK_Home},     {NamedKey::End, XK_End},
        {NamedKey::PageUp, XK_Prior},  {NamedKey::PageDown, XK_Next},
        {NamedKey::Tab, XK_Tab},       {NamedKey::Return, XK_Return},
        {NamedKey::Space, XK_space},   {NamedKey::Backspace, XK_BackSpace},
        {NamedKey::Delete, XK_Delete}, {NamedKey::Escape, XK_Escape},
        {NamedKey::F1, XK_F1},         {NamedKey::F12, XK_F12},
    };
    for (const auto& [key, keysym] : table) {
        // Cleared before each key, so only this click is seen.
        m_window->clear();
        ASSERT_TRUE(m_controller->key(Key::of(key), Direction::Click));
        const std::vector<SeenKey> seen = keys_of(m_window->settle());
        ASSERT_EQ(seen.size(), 2u) << XKeysymToString(keysym);
        EXPECT_EQ(seen[0].keysym, keysym) << XKeysymToString(keysym);
        EXPECT_EQ(seen[0].type, KeyPress);
        EXPECT_EQ(seen[1].type, KeyRelease);
    }
}

struct TextCase {
    const char* name;
    std::u32string text;
};

class TypedText : public XTestInput, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TypedText, ArrivesIntact) {
    const std::u32string& text = GetParam().text;
    const std::vector<KeySym> map_before = keyboard_map(m_probe);
    ASSERT_TRUE(m_controller->send(clicks_of(text)));
    const std::vector<SeenEvent> seen = m_window->settle();
    EXPECT_EQ(typed_text(seen), text);
    // Every key that went down came up again, and every key code lent to a character, spare or
    // borrowed from the keyboard, has its own keysyms back.
    EXPECT_EQ(of_type(KeyPress, seen).size(), of_type(KeyRelease, seen).size());
    m_controller.reset();
    // Closing returns the lent codes; the map is compared through the probe for up to 20 s.
    EXPECT_TRUE(eventually(20s, [&] { return keyboard_map(m_probe) == map_before; }));
}

std::u32string many_distinct_characters() {
    // More different characters than a keyboard map has spare key codes, so the batch needs the
    // spare key codes several times over.
    std::u32string text;
    // α to ω is 25 code points (final sigma included) and а to я is 32; with four emoji that makes
    // 61 distinct characters.
    for (char32_t c = U'α'; c <= U'ω'; ++c) text += c;
    for (char32_t c = U'а'; c <= U'я'; ++c) text += c;
    return text + U"😀😁😂🤣";
}

// The repeated and doubled cases type one character many times in a row; the control characters
// arrive as Tab and Return keys.
INSTANTIATE_TEST_SUITE_P(
    Texts, TypedText,
    ::testing::Values(TextCase{"accents_euro_emoji", U"héllo €😀"},
                      TextCase{"ascii_with_shifted_signs", U"Hello, World! ~@#$%^&*()_+{}|:\"<>? 0123456789"},
                      TextCase{"control_characters", U"a\tb\rc"},
                      TextCase{"repeated_non_ascii", std::u32string(50, U'é') + std::u32string(50, U'€')},
                      TextCase{"many_distinct", many_distinct_characters()},
                      TextCase{"one_character_twice_in_a_row", U"ßß"}),
    [](const auto& info) { return std::string(info.param.name); });

// Characters share spare key codes two to a code, one on each level, but only while nothing else
// holds Shift or Caps Lock: with either on, every character must still come out as itself.
struct HeldModifier {
    const char* name;
    bool caps_lock; // locked by another client; otherwise Shift held by the controller itself
};

class HeldModifiers : public XTestInput, public ::testing::WithParamInterface<HeldModifier> {};

TEST_P(HeldModifiers, LeaveCharactersAsTheyAre) {
    const std::u32string text = many_distinct_characters();
    const std::vector<KeySym> map_before = keyboard_map(m_probe);
    if (GetParam().caps_lock) {
        // Caps Lock is locked from the probe connection, as another client would lock it.
        ASSERT_TRUE(XkbLockModifiers(m_probe, XkbUseCoreKbd, LockMask, LockMask));
        XSync(m_probe, False);
    } else {
        // Shift is held by the controller itself throughout the typing.
        ASSERT_TRUE(m_controller->key(Key::of(NamedKey::Shift), Direction::Press));
    }
    ASSERT_TRUE(m_controller->send(clicks_of(text)));
    EXPECT_EQ(typed_text(m_window->settle()), text);
    m_controller.reset();
    if (GetParam().caps_lock) {
        // Caps Lock is unlocked only after the controller closes, so the controller never sees it
        // go away while it is open.
        XkbLockModifiers(m_probe, XkbUseCoreKbd, LockMask, 0);
        XSync(m_probe, False);
    }
    EXPECT_TRUE(eventually(20s, [&] { return keyboard_map(m_probe) == map_before; }));
}

INSTANTIATE_TEST_SUITE_P(Modifiers, HeldModifiers,
                         ::testing::Values(HeldModifier{"caps_lock_elsewhere", true},
                                           HeldModifier{"shift_held", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(XTestInput, SurrogatePairsTypeTheirCharacter) {
    // 😀 as the press and release of each of its UTF-16 code units.
    const std::vector<KeyEvent> batch = {
        {Key::of(char32_t(0xD83D)), true},
        {Key::of(char32_t(0xD83D)), false},
        {Key::of(char32_t(0xDE00)), true},
        {Key::of(char32_t(0xDE00)), false},
    };
    ASSERT_TRUE(m_controller->send(batch));
    EXPECT_EQ(typed_text(m_window->settle()), U"😀");
}

// Each batch types valid characters before the bad one, yet the window must see nothing: the whole
// batch is checked before any event is sent.
TEST_F(XTestInput, UntypeableBatchesSendNothing) {
    const struct {
        std::vector<KeyEvent> batch;
        std::string error;
    } table[] = {
        {clicks_of(std::u32string(U"ab") + char32_t(0) + U"c"),
         os::input_errors::invalid_input("the text contained a null byte")},
        {clicks_of(std::u32string(U"a") + char32_t(0xD800)),
         os::input_errors::mapping_failed("U+D800 is not a character")},
        {clicks_of(std::u32string(U"a") + char32_t(0x110000)),
         os::input_errors::mapping_failed("U+110000 is not a character")},
    };
    for (const auto& row : table) {
        m_window->clear();
        const Status sent = m_controller->send(row.batch);
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error(), row.error);
        EXPECT_TRUE(m_window->settle().empty()) << row.error;
    }
}

TEST_F(XTestInput, NoSpareKeyCodeFailsBeforeTyping) {
    // Another client takes every empty key code.
    int min_code = 0, max_code = 0, per_code = 0;
    XDisplayKeycodes(m_probe, &min_code, &max_code);
    KeySym* syms = XGetKeyboardMapping(m_probe, KeyCode(min_code), max_code - min_code + 1, &per_code);
    for (int code = min_code; code <= max_code; ++code) {
        const KeySym* row = syms + (code - min_code) * per_code;
        if (std::all_of(row, row + per_code, [](KeySym s) { return s == NoSymbol; })) {
            KeySym filler = XK_F35;
            // One XK_F35 keysym per code is enough to make the code count as taken.
            XChangeKeyboardMapping(m_probe, code, 1, &filler, 1);
        }
    }
    XFree(syms);
    XSync(m_probe, False);

    // A new controller is opened once every empty code is taken.
    auto controller = m_input->open();
    ASSERT_TRUE(controller) << controller.error();
    // 'a' is on the keyboard but é needs a spare code, and the batch fails before anything is
    // typed.
    const Status sent = (*controller)->send(clicks_of(U"aé"));
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), "there were no empty keycodes that could be used");
    EXPECT_TRUE(m_window->settle().empty());
    // Characters of the keyboard still type.
    EXPECT_TRUE((*controller)->send(clicks_of(U"a")));
    EXPECT_EQ(typed_text(m_window->settle()), U"a");
}

TEST_F(XTestInput, ButtonsAndWheelsArriveAsTheirButtons) {
    // The pointer is placed first, so each press must report (100, 100).
    ASSERT_TRUE(m_controller->move_to(100, 100));
    const struct {
        const char* what;
        std::function<Status(os::InputController&)> act;
        std::vector<unsigned> buttons; // of the presses, in order
    } table[] = {
        {"left", [](auto& c) { return c.button(os::Button::Left, Direction::Click); }, {1}},
        {"middle", [](auto& c) { return c.button(os::Button::Middle, Direction::Click); }, {2}},
        {"right", [](auto& c) { return c.button(os::Button::Right, Direction::Click); }, {3}},
        {"wheel up", [](auto& c) { return c.scroll(os::Axis::Vertical, 120); }, {4}},
        {"wheel down 3", [](auto& c) { return c.scroll(os::Axis::Vertical, -360); }, {5, 5, 5}},
        {"wheel left", [](auto& c) { return c.scroll(os::Axis::Horizontal, -120); }, {6}},
        {"wheel right", [](auto& c) { return c.scroll(os::Axis::Horizontal, 120); }, {7}},
        {"part of a notch", [](auto& c) { return c.scroll(os::Axis::Vertical, 30); }, {4}},
        {"one and a half notches", [](auto& c) { return c.scroll(os::Axis::Vertical, -180); }, {5, 5}},
        {"no wheel", [](auto& c) { return c.scroll(os::Axis::Vertical, 0); }, {}},
    };
    for (const auto& row : table) {
        m_window->clear();
        ASSERT_TRUE(row.act(*m_controller)) << row.what;
        const std::vector<SeenEvent> seen = m_window->settle();
        std::vector<unsigned> pressed;
        for (const SeenEvent& e : of_type(ButtonPress, seen)) pressed.push_back(e.detail);
        EXPECT_EQ(pressed, row.buttons) << row.what;
        // Every press must come with its release.
        EXPECT_EQ(of_type(ButtonRelease, seen).size(), row.buttons.size()) << row.what;
        for (const SeenEvent& e : of_type(ButtonPress, seen))
            EXPECT_EQ(std::pair(e.x_root, e.y_root), std::pair(100, 100)) << row.what;
    }
}

TEST_F(XTestInput, ClosingReleasesWhatIsHeld) {
    ASSERT_TRUE(m_controller->move_to(50, 60));
    ASSERT_TRUE(m_controller->key(Key::of(NamedKey::Shift), Direction::Press));
    ASSERT_TRUE(m_controller->key(Key::of(U'é'), Direction::Press)); // held on a spare key code
    ASSERT_TRUE(m_controller->button(os::Button::Left, Direction::Press));
    // é is held on a spare code here, so after the close exactly one more code should be empty.
    const int empty_while_held = empty_key_codes(m_probe);
    m_controller.reset();

    const std::vector<SeenEvent> seen = m_window->settle();
    const std::vector<SeenEvent> released = of_type(KeyRelease, seen);
    // One release for Shift and one for é.
    ASSERT_EQ(released.size(), 2u);
    EXPECT_TRUE(
        std::any_of(released.begin(), released.end(), [](const SeenEvent& e) { return e.keysym == XK_Shift_L; }));
    ASSERT_EQ(of_type(ButtonRelease, seen).size(), 1u);
    EXPECT_EQ(of_type(ButtonRelease, seen)[0].detail, 1u);

    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(m_probe, DefaultRootWindow(m_probe), &root, &child, &rx, &ry, &wx, &wy, &mask);
    // The probe sees neither Shift nor the left button still down.
    EXPECT_EQ(mask & (Button1Mask | ShiftMask), 0u);
    char keys[32];
    XQueryKeymap(m_probe, keys);
    // An all-zero key map means the server has no key down at all.
    EXPECT_TRUE(std::all_of(std::begin(keys), std::end(keys), [](char k) { return k == 0; }));
    EXPECT_TRUE(eventually(20s, [&] { return empty_key_codes(m_probe) == empty_while_held + 1; }));
}

TEST_F(XTestInput, AHeldCharacterKeepsItsSpareKeyCodeUntilClosed) {
    const int empty_before = empty_key_codes(m_probe);
    ASSERT_TRUE(m_controller->key(Key::of(U'€'), Direction::Press));
    // The code is taken as soon as the character is pressed.
    EXPECT_EQ(empty_key_codes(m_probe), empty_before - 1);
    ASSERT_TRUE(m_controller->key(Key::of(U'€'), Direction::Release));
    const std::vector<SeenEvent> seen = m_window->settle();
    EXPECT_EQ(typed_text(seen), U"€");
    EXPECT_EQ(of_type(KeyRelease, seen).size(), 1u);
    m_controller.reset();
    // The code comes back only after the close; the probe is polled for up to 20 s.
    EXPECT_TRUE(eventually(20s, [&] { return empty_key_codes(m_probe) == empty_before; }));
}

// Closing a controller leaves no code bound, also when a second one needed the first one's codes.
TEST_F(XTestInput, ClosingLeavesNoCodeBound) {
    const std::vector<KeySym> map_before = keyboard_map(m_probe);
    // More characters than spare key codes: the second controller needs codes that the first
    // one had bound.
    ASSERT_TRUE(m_controller->send(clicks_of(many_distinct_characters())));
    m_controller.reset();
    // Compared at once, with no polling: the first controller's codes are already free when reset
    // returns.
    EXPECT_TRUE(keyboard_map(m_probe) == map_before);
    auto second = m_input->open();
    ASSERT_TRUE(second) << second.error();
    ASSERT_TRUE((*second)->send(clicks_of(U"ñ€")));
    second->reset();
    EXPECT_TRUE(keyboard_map(m_probe) == map_before);
    // The window saw both controllers' text, in the order it was sent.
    EXPECT_EQ(typed_text(m_window->settle()), many_distinct_characters() + U"ñ€");
}

TEST_F(XTestInput, TwoControllersTypingAtOnceKeepTheirCharacters) {
    auto other = m_input->open();
    ASSERT_TRUE(other) << other.error();
    const std::u32string first = U"äöü€ñ", second = U"αβγδε";
    // The two controllers type on different threads at the same time.
    std::thread typist([&] { ASSERT_TRUE((*other)->send(clicks_of(second))); });
    ASSERT_TRUE(m_controller->send(clicks_of(first)));
    typist.join();
    std::u32string seen = typed_text(m_window->settle());
    // Their keys may interleave, so both sides are sorted: each character must arrive exactly once
    // and none may turn into another.
    std::sort(seen.begin(), seen.end());
    std::u32string both = first + second;
    std::sort(both.begin(), both.end());
    EXPECT_EQ(seen, both);
}

TEST(XTestInputOpen, FailsWithoutAServer) {
    auto unserved = UnservedDisplay::reserve();
    ASSERT_TRUE(unserved) << unserved.error();
    const std::string gone = (*unserved)->display();
    auto controller = x11::make_xtest_input(gone)->open();
    ASSERT_FALSE(controller);
    // Opening the controller already fails, with the same text the screen system gives.
    EXPECT_EQ(controller.error(), "could not open the X display \"" + gone + "\"");
}

} // namespace
} // namespace lumenfold::testing
