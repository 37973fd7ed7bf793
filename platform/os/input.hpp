#pragma once

#include "platform/result.hpp"

#include <cstdint>
#include <memory>
#include <span>

namespace lumenfold::os {

enum class NamedKey {
    Control,
    Shift,
    Alt,
    Meta, // Meta: the left Windows / Super key
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    PageUp,
    PageDown,
    Tab,
    Return,
    Space,
    Backspace,
    Delete,
    Escape,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
};

// A key: a named key, or a Unicode character (pressed through the layout's key for it when there
// is one, else through a spare key code remapped for the moment).
struct Key {
    enum class Kind { Named, Character } kind = Kind::Named;
    NamedKey named = NamedKey::Control;
    char32_t character = 0;

    static Key of(NamedKey k) { return {Kind::Named, k, 0}; }
    static Key of(char32_t c) { return {Kind::Character, NamedKey::Control, c}; }
    friend bool operator==(const Key&, const Key&) = default;
};

enum class Direction { Press, Release, Click };
enum class Button { Left, Middle, Right };
enum class Axis { Vertical, Horizontal };

// One key event of a text entry batch.
struct KeyEvent {
    Key key;
    bool down = true;
    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// An open input controller. It remembers the keys and buttons it pressed and has not released;
// destroying it releases all of them. Error texts are the facility's own (see input_errors.hpp).
class InputController {
public:
    virtual ~InputController() = default;
    virtual Status key(Key key, Direction direction) = 0;
    // Absolute position in physical desktop pixels, across all monitors.
    virtual Status move_to(std::int32_t x, std::int32_t y) = 0;
    virtual Status button(Button button, Direction direction) = 0;
    // Wheel units, 120 a notch: positive scrolls up (vertical) or right (horizontal).
    virtual Status scroll(Axis axis, std::int32_t units) = 0;
    // Sends a whole batch of key events, in order.
    virtual Status send(std::span<const KeyEvent> events) = 0;
};

// How a tab or a line feed in typed text reaches the program that receives it.
enum class ControlCharacterTyping {
    // The Tab or Return click alone. Where a character is typed by pressing the key for it, as on
    // X, that click is the character: sending the character as well would type it twice.
    KeyOnly,
    // The click, then the character itself, where characters travel as characters of their own.
    KeyThenCharacter,
};

class InputSystem {
public:
    virtual ~InputSystem() = default;
    // Opens a controller with the facility's default settings, or answers its error text.
    virtual Result<std::unique_ptr<InputController>> open() = 0;
    // How this system's controllers type a tab or a line feed. Characters are typed through keys
    // (see Key) unless a system says otherwise.
    virtual ControlCharacterTyping tab_and_line_feed_typing() const { return ControlCharacterTyping::KeyOnly; }
};

} // namespace lumenfold::os
