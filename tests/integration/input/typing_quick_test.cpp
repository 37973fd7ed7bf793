// The `type` action into xterm and a GTK 3 text view, in short texts, on an idle machine, whatever
// the keyboard's locks and held keys: the cheap part of typing_test.cpp, which also runs under the
// sanitizers.

#include <gtest/gtest.h>

#include "tests/integration/input/typing_fixture.hpp"

#include "src/device/keys_text.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace lumenfold::device {
namespace {

using Json = nlohmann::json;

class ShortTexts : public TypingIntoPrograms {};

// Snapshots are taken after the target has started and before typing, so type_rows compares the
// keyboard against the state the target came up with.
TEST_P(ShortTexts, ArriveExactly) {
    auto target = open_target();
    ASSERT_TRUE(target) << target.error();
    const std::vector<KeySym> map_before = keyboard_map(m_probe);
    // An empty snapshot would leave every later map check comparing against nothing.
    ASSERT_FALSE(map_before.empty());
    const KeyboardStateSeen state_before = keyboard_state(m_probe);
    type_rows(**target, short_texts(), map_before, state_before);
}

// A state of the keyboard that another client leaves, and how it takes it back.
struct KeyboardCase {
    // Each case has a `set` function that puts one state in place and an `undo` function that must
    // bring the keyboard back to neutral.
    const char* name;
    void (*set)(Display*);
    void (*undo)(Display*);
};

// The modifier bound to Num_Lock depends on the keymap, so it is looked up on each call instead of
// being fixed.
unsigned num_lock_mask(Display* d) { return XkbKeysymToModifiers(d, XK_Num_Lock); }
KeyCode shift_key(Display* d) { return XKeysymToKeycode(d, XK_Shift_L); }

const std::vector<KeyboardCase>& keyboard_cases() {
    static const std::vector<KeyboardCase> table = {
        {"Caps Lock locked", [](Display* d) { XkbLockModifiers(d, XkbUseCoreKbd, LockMask, LockMask); },
         [](Display* d) { XkbLockModifiers(d, XkbUseCoreKbd, LockMask, 0); }},
        {"Num Lock locked", [](Display* d) { XkbLockModifiers(d, XkbUseCoreKbd, num_lock_mask(d), num_lock_mask(d)); },
         [](Display* d) { XkbLockModifiers(d, XkbUseCoreKbd, num_lock_mask(d), 0); }},
        {"Shift held by another client", [](Display* d) { XTestFakeKeyEvent(d, shift_key(d), True, CurrentTime); },
         [](Display* d) { XTestFakeKeyEvent(d, shift_key(d), False, CurrentTime); }},
        {"Shift latched", [](Display* d) { XkbLatchModifiers(d, XkbUseCoreKbd, ShiftMask, ShiftMask); },
         [](Display* d) { XkbLatchModifiers(d, XkbUseCoreKbd, ShiftMask, 0); }},
        {"Caps Lock locked and Shift held",
         [](Display* d) {
             XkbLockModifiers(d, XkbUseCoreKbd, LockMask, LockMask);
             XTestFakeKeyEvent(d, shift_key(d), True, CurrentTime);
         },
         [](Display* d) {
             // Undo works in the reverse order of set: first Shift is released, then Caps Lock is
             // unlocked.
             XTestFakeKeyEvent(d, shift_key(d), False, CurrentTime);
             XkbLockModifiers(d, XkbUseCoreKbd, LockMask, 0);
         }},
    };
    return table;
}

class KeyboardStates : public TypingIntoPrograms {};

// Each case sets a state, types one text, checks that the state is unchanged and the map restored,
// then undoes the case. Every check is made against `neutral`, so one case's leftovers would spoil
// the next.
TEST_P(KeyboardStates, NeitherChangeTheTextNorAreChanged) {
    auto target = open_target();
    ASSERT_TRUE(target) << target.error();
    const std::vector<KeySym> map_before = keyboard_map(m_probe);
    const KeyboardStateSeen neutral = keyboard_state(m_probe);
    std::size_t seen = (*target)->received().size();
    int number = 0;
    for (const KeyboardCase& row : keyboard_cases()) {
        row.set(m_probe);
        // XSync waits until the server has applied the change, so the read below sees it.
        XSync(m_probe, False);
        const KeyboardStateSeen state_before = keyboard_state(m_probe);
        // If `set` had no visible effect, the case would test nothing.
        ASSERT_NE(state_before, neutral) << row.name;
        const std::string marker = "\n<<end " + std::to_string(++number) + ">>\n";
        // Upper and lower case, digits and punctuation sit next to non-ASCII text, so a lock or
        // Shift that leaked into typing would change the bytes received.
        const std::string text = "abc XYZ 123 7/8, é ß Ж ж ΩΣ 東京 😀 Ünïcödé";
        auto typed = dispatch_action(*m_app, "type", Json{{"text", text + marker}});
        ASSERT_TRUE(typed) << row.name << ": " << typed.error();
        const std::string received = (*target)->wait_for_tail(marker, std::chrono::seconds(30));
        ASSERT_GE(received.size(), seen) << row.name;
        const std::string got = received.substr(seen);
        EXPECT_EQ(got, text + marker) << (*target)->name() << ", " << row.name;
        // If the marker was not reached, the next case starts wherever the output now stands.
        seen = got.ends_with(marker) ? received.size() : (*target)->received().size();
        EXPECT_EQ(keyboard_state(m_probe), state_before) << row.name;
        EXPECT_TRUE(map_comes_back(m_probe, map_before)) << row.name;
        // The state is checked before undo, while the case's own state is still in force.
        row.undo(m_probe);
        XSync(m_probe, False);
        // This is an ASSERT, so a failed undo ends the loop instead of tainting every later case.
        ASSERT_EQ(keyboard_state(m_probe), neutral) << row.name;
    }
}

// Both setups are unloaded, and `rounds` stays at its default of 1.
const auto idle_programs = ::testing::Values(Setup{"xterm", false}, Setup{"gtk", false});

// The test names come from setup_name, for example Programs/ShortTexts.ArriveExactly/xterm_idle.
INSTANTIATE_TEST_SUITE_P(Programs, ShortTexts, idle_programs, setup_name);
INSTANTIATE_TEST_SUITE_P(Programs, KeyboardStates, idle_programs, setup_name);

} // namespace
} // namespace lumenfold::device
