#include "platform/fake/fake_input.hpp"

#include <algorithm>
#include <cstdio>
#include <map>

namespace lumenfold::fake {

namespace {

const char* named_key_name(os::NamedKey key) {
    using os::NamedKey;
    switch (key) {
    case NamedKey::Control: return "Control";
    case NamedKey::Shift: return "Shift";
    case NamedKey::Alt: return "Alt";
    case NamedKey::Meta: return "Meta";
    case NamedKey::Up: return "Up";
    case NamedKey::Down: return "Down";
    case NamedKey::Left: return "Left";
    case NamedKey::Right: return "Right";
    case NamedKey::Home: return "Home";
    case NamedKey::End: return "End";
    case NamedKey::PageUp: return "PageUp";
    case NamedKey::PageDown: return "PageDown";
    case NamedKey::Tab: return "Tab";
    case NamedKey::Return: return "Return";
    case NamedKey::Space: return "Space";
    case NamedKey::Backspace: return "Backspace";
    case NamedKey::Delete: return "Delete";
    case NamedKey::Escape: return "Escape";
    case NamedKey::F1: return "F1";
    case NamedKey::F2: return "F2";
    case NamedKey::F3: return "F3";
    case NamedKey::F4: return "F4";
    case NamedKey::F5: return "F5";
    case NamedKey::F6: return "F6";
    case NamedKey::F7: return "F7";
    case NamedKey::F8: return "F8";
    case NamedKey::F9: return "F9";
    case NamedKey::F10: return "F10";
    case NamedKey::F11: return "F11";
    case NamedKey::F12: return "F12";
    }
    return "?";
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

const char* direction_name(os::Direction direction) {
    switch (direction) {
    case os::Direction::Press: return "press";
    case os::Direction::Release: return "release";
    case os::Direction::Click: return "click";
    }
    return "?";
}

const char* button_name(os::Button button) {
    switch (button) {
    case os::Button::Left: return "left";
    case os::Button::Middle: return "middle";
    case os::Button::Right: return "right";
    }
    return "?";
}

struct FailureRule {
    std::string prefix;
    std::string text;
    int skip = 0;
};

} // namespace

std::string key_name(const os::Key& key) {
    if (key.kind == os::Key::Kind::Named) return named_key_name(key.named);
    const char32_t c = key.character;
    if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        char text[16];
        std::snprintf(text, sizeof text, "U+%04X", unsigned(c));
        return text;
    }
    std::string name = "'";
    append_utf8(name, c);
    return name + "'";
}

struct FakeInputSystem::State {
    mutable std::mutex lock;
    std::optional<std::string> open_failure;
    std::vector<FailureRule> rules;
    std::vector<std::string> log;
    std::vector<std::vector<os::KeyEvent>> batches;

    // Writes the line down; answers the failure text of a rule that fires on it.
    std::optional<std::string> record(std::string line) {
        for (auto it = rules.begin(); it != rules.end(); ++it) {
            if (!line.starts_with(it->prefix)) continue;
            if (it->skip > 0) {
                --it->skip;
                continue;
            }
            std::string text = it->text;
            rules.erase(it);
            log.push_back(line + " (failed)");
            return text;
        }
        log.push_back(std::move(line));
        return std::nullopt;
    }
};

namespace {

class FakeController final : public os::InputController {
public:
    explicit FakeController(std::shared_ptr<FakeInputSystem::State> state) : m_state(std::move(state)) {}

    ~FakeController() override {
        std::lock_guard lock(m_state->lock);
        for (const auto& [name, count] : m_held_keys) {
            if (count > 0) m_state->log.push_back("release key " + name);
        }
        for (const std::string& name : m_held_buttons) m_state->log.push_back("release button " + name);
        m_state->log.push_back("close");
    }

    Status key(os::Key key, os::Direction direction) override {
        const std::string name = key_name(key);
        std::lock_guard lock(m_state->lock);
        if (auto failure = m_state->record("key " + name + " " + direction_name(direction))) return fail(*failure);
        if (direction == os::Direction::Press) ++m_held_keys[name];
        else if (direction == os::Direction::Release && m_held_keys[name] > 0) --m_held_keys[name];
        return {};
    }

    Status move_to(std::int32_t x, std::int32_t y) override {
        std::lock_guard lock(m_state->lock);
        if (auto failure = m_state->record("move " + std::to_string(x) + " " + std::to_string(y)))
            return fail(*failure);
        return {};
    }

    Status button(os::Button button, os::Direction direction) override {
        const std::string name = button_name(button);
        std::lock_guard lock(m_state->lock);
        if (auto failure = m_state->record("button " + name + " " + direction_name(direction))) return fail(*failure);
        if (direction == os::Direction::Press &&
            std::find(m_held_buttons.begin(), m_held_buttons.end(), name) == m_held_buttons.end())
            m_held_buttons.push_back(name);
        else if (direction == os::Direction::Release) std::erase(m_held_buttons, name);
        return {};
    }

    Status scroll(os::Axis axis, std::int32_t units) override {
        std::lock_guard lock(m_state->lock);
        const char* axis_name = axis == os::Axis::Vertical ? "vertical" : "horizontal";
        if (auto failure = m_state->record(std::string("scroll ") + axis_name + " " + std::to_string(units)))
            return fail(*failure);
        return {};
    }

    Status send(std::span<const os::KeyEvent> events) override {
        std::lock_guard lock(m_state->lock);
        if (auto failure = m_state->record("send " + std::to_string(events.size()))) return fail(*failure);
        m_state->batches.emplace_back(events.begin(), events.end());
        for (const os::KeyEvent& event : events) {
            int& count = m_held_keys[key_name(event.key)];
            count = event.down ? count + 1 : std::max(0, count - 1);
        }
        return {};
    }

private:
    std::shared_ptr<FakeInputSystem::State> m_state;
    std::map<std::string, int> m_held_keys;
    std::vector<std::string> m_held_buttons;
};

} // namespace

FakeInputSystem::FakeInputSystem() : m_state(std::make_shared<State>()) {}

Result<std::unique_ptr<os::InputController>> FakeInputSystem::open() {
    std::lock_guard lock(m_state->lock);
    if (m_state->open_failure) return fail(*m_state->open_failure);
    m_state->log.push_back("open");
    return std::make_unique<FakeController>(m_state);
}

void FakeInputSystem::fail_open(std::optional<std::string> text) {
    std::lock_guard lock(m_state->lock);
    m_state->open_failure = std::move(text);
}

void FakeInputSystem::fail_operation(std::string line_prefix, std::string text, int skip) {
    std::lock_guard lock(m_state->lock);
    m_state->rules.push_back({std::move(line_prefix), std::move(text), skip});
}

std::vector<std::string> FakeInputSystem::log() const {
    std::lock_guard lock(m_state->lock);
    return m_state->log;
}

std::vector<std::vector<os::KeyEvent>> FakeInputSystem::batches() const {
    std::lock_guard lock(m_state->lock);
    return m_state->batches;
}

void FakeInputSystem::clear() {
    std::lock_guard lock(m_state->lock);
    m_state->log.clear();
    m_state->batches.clear();
}

} // namespace lumenfold::fake
