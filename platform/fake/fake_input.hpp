#pragma once

#include "platform/os/input.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumenfold::fake {

// An input system that sends nothing and writes down every operation, one line each:
//   "open", "key Control press", "key 'a' click", "key U+0009 release", "move 10 -5",
//   "button left click", "scroll vertical -360", "send 4" (the batch itself goes to batches()),
//   and when a controller closes, "release key Shift" / "release button left" for each key and
//   button it still holds, then "close".
// Characters are written in single quotes as UTF-8, control characters and surrogates as U+XXXX.
// Controllers may outlive the system; every call may come from any thread.
class FakeInputSystem : public os::InputSystem {
public:
    FakeInputSystem();

    Result<std::unique_ptr<os::InputController>> open() override;

    // open() fails with this text (and writes nothing) until cleared.
    void fail_open(std::optional<std::string> text);
    // The operation whose line starts with `line_prefix` fails with `text`, after `skip` such
    // operations have succeeded; it is written down with " (failed)" appended and changes no
    // held key or button. Each rule fires once.
    void fail_operation(std::string line_prefix, std::string text, int skip = 0);

    std::vector<std::string> log() const;
    std::vector<std::vector<os::KeyEvent>> batches() const;
    void clear();

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// The line's name of a key: "Control", "F12", "'é'", "U+000A".
std::string key_name(const os::Key& key);

} // namespace lumenfold::fake
