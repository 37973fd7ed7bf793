#pragma once

// What the typing test programs share: an X server with the application on it, the program to
// type into, and the looks at the keyboard's map and state that typing must leave as they were.

#include <gtest/gtest.h>

#include "tests/fixtures/keyboard_map.hpp"
#include "tests/fixtures/xvfb.hpp"
#include "tests/integration/input/typing_target.hpp"

#include "platform/fake/fake_backend.hpp"
#include "platform/fake/fake_os.hpp"
#include "platform/linux/x11/xlib.hpp"
#include "platform/os/input.hpp"
#include "src/device/device.hpp"
#include "src/device/dispatch.hpp"

#include <array>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace lumenfold::device {

// The keyboard state that typing must leave as it found it: locked, latched and held modifiers,
// the group, and every key held down.
struct KeyboardStateSeen {
    unsigned locked = 0, latched = 0, base = 0, group = 0;
    std::array<char, 32> keys{};
    friend bool operator==(const KeyboardStateSeen&, const KeyboardStateSeen&) = default;
};

std::ostream& operator<<(std::ostream& out, const KeyboardStateSeen& state);
KeyboardStateSeen keyboard_state(Display* d);

// The whole keyboard map, as another client reads it (each call asks the server).
using lumenfold::testing::keyboard_map;

// Whether the keyboard map comes back to `before`; it is read until then, within a generous
// deadline, so that the check does not depend on when the codes go back to empty.
bool map_comes_back(Display* display, const std::vector<KeySym>& before);

struct TextCase {
    const char* name;
    std::u32string text;
};

// Short texts of one script each.
const std::vector<TextCase>& short_texts();

// An X server, the application with the XTest input system on it, and a connection of the test's
// own; the program to type into is opened by each test.
class TypingFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The program to type into: "xterm" or "gtk".
    Result<std::unique_ptr<lumenfold::testing::TypingTarget>> open_target(const std::string& target) const;

    // Types `rows` into `target` `rounds` times. Each text ends with a numbered line of its own, so
    // that the terminal hands it over and its end is known even when characters went missing;
    // after each, the keyboard's map and state are as they were before the first.
    void type_rows(lumenfold::testing::TypingTarget& target, const std::vector<TextCase>& rows,
                   const std::vector<KeySym>& map_before, const KeyboardStateSeen& state_before, int rounds = 1);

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

struct Setup {
    const char* target;
    bool loaded;
    int rounds = 1; // how many times the whole table is typed
};

class TypingIntoPrograms : public TypingFixture, public ::testing::WithParamInterface<Setup> {
protected:
    auto open_target() const { return TypingFixture::open_target(GetParam().target); }
};

std::string setup_name(const ::testing::TestParamInfo<Setup>& info);

} // namespace lumenfold::device
