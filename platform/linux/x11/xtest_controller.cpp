#include "platform/linux/x11/xtest_controller.hpp"
#include "platform/linux/x11/xlib.hpp"

#include "platform/linux/x11/key_progress.hpp"
#include "platform/linux/x11/keyboard_map.hpp"
#include "platform/linux/x11/keyboard_state.hpp"
#include "platform/linux/x11/spare_code_pool.hpp"
#include "platform/linux/x11/wanted_keys.hpp"
#include "platform/os/input_errors.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace lumenfold::x11 {

namespace {

namespace errors = os::input_errors;

unsigned button_number(os::Button button) {
    switch (button) {
    case os::Button::Left: return 1;
    case os::Button::Middle: return 2;
    case os::Button::Right: return 3;
    }
    return 1;
}

std::uint64_t next_controller_id() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1);
}

Status settle(ErrorTrap& trap) {
    if (const std::optional<std::string> error = trap.sync()) return fail(errors::simulating_failed(*error));
    return {};
}

class XTestController final : public os::InputController {
public:
    XTestController(DisplayPtr display, std::shared_ptr<SpareCodeRegistry> registry, int xkb_event)
        : m_display(std::move(display)), m_registry(std::move(registry)),
          m_map(KeyboardMap::read(m_display.get(), m_registry->borrowed())),
          m_progress(m_display.get(), xkb_event, *m_registry, next_controller_id()),
          m_spares(m_display.get(), *m_registry, m_map, m_held_keys, m_progress) {}

    // Closing releases what the controller holds, then empties its spare key codes once the
    // receiving program has read their keys (the same rule as between rounds of bindings), before
    // the action answers (see bench/typing/BASELINE.md for the try to do that after the answer).
    ~XTestController() override {
        release_held();
        if (m_spares.empty()) return;
        ErrorTrap trap(m_display.get());
        (void)m_spares.restore(trap, false);
        m_progress.stop_watching();
        XSync(m_display.get(), False);
    }

    Status key(os::Key key, os::Direction direction) override {
        std::vector<os::KeyEvent> events;
        if (direction != os::Direction::Release) events.push_back({key, true});
        if (direction != os::Direction::Press) events.push_back({key, false});
        return play(events);
    }

    Status move_to(std::int32_t x, std::int32_t y) override {
        ErrorTrap trap(m_display.get());
        // The protocol carries 16-bit coordinates, so a point far off would wrap around to
        // somewhere on the screen: it stops at the screen's edge instead.
        Display* d = m_display.get();
        Window root = 0;
        int at = 0;
        unsigned width = DisplayWidth(d, DefaultScreen(d)), height = DisplayHeight(d, DefaultScreen(d));
        unsigned border = 0, depth = 0;
        XGetGeometry(d, DefaultRootWindow(d), &root, &at, &at, &width, &height, &border, &depth);
        x = std::clamp<std::int32_t>(x, 0, std::int32_t(width) - 1);
        y = std::clamp<std::int32_t>(y, 0, std::int32_t(height) - 1);
        XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
        return settle(trap);
    }

    Status button(os::Button button, os::Direction direction) override {
        Display* d = m_display.get();
        const unsigned number = button_number(button);
        ErrorTrap trap(d);
        if (direction != os::Direction::Release) {
            XTestFakeButtonEvent(d, number, True, CurrentTime);
            m_held_buttons.insert(number);
        }
        if (direction != os::Direction::Press) {
            XTestFakeButtonEvent(d, number, False, CurrentTime);
            m_held_buttons.erase(number);
        }
        return settle(trap);
    }

    Status scroll(os::Axis axis, std::int32_t units) override {
        if (units == 0) return {};
        // Core X has no wheel amounts, only clicks of the wheel "buttons": 4 up, 5 down, 6 left,
        // 7 right, one per 120 units, and never none for a nonzero amount.
        const bool positive = units > 0;
        const unsigned number = axis == os::Axis::Vertical ? (positive ? 4 : 5) : (positive ? 7 : 6);
        const long long clicks = std::max(1LL, std::llround(std::fabs(double(units)) / 120.0));
        Display* d = m_display.get();
        ErrorTrap trap(d);
        for (long long i = 0; i < clicks; ++i) {
            XTestFakeButtonEvent(d, number, True, CurrentTime);
            XTestFakeButtonEvent(d, number, False, CurrentTime);
        }
        return settle(trap);
    }

    Status send(std::span<const os::KeyEvent> events) override { return play(events); }

private:
    // Releases every key and button that this controller holds.
    void release_held() {
        Display* d = m_display.get();
        ErrorTrap trap(d);
        for (const auto& [code, count] : m_held_keys) {
            if (count > 0) {
                XTestFakeKeyEvent(d, code, False, CurrentTime);
                m_spares.released(code);
            }
        }
        for (unsigned button : m_held_buttons) XTestFakeButtonEvent(d, button, False, CurrentTime);
        if (std::any_of(m_held_keys.begin(), m_held_keys.end(), [](const auto& k) { return k.second > 0; }))
            m_progress.keys_sent();
        m_held_keys.clear();
        m_held_buttons.clear();
        m_progress.end_epoch(trap);
    }

    bool held(KeyCode code) const {
        const auto it = m_held_keys.find(code);
        return it != m_held_keys.end() && it->second > 0;
    }

    // Whether a key typed without Shift types its first level for the whole batch: nothing holds
    // Shift or Caps Lock now (the user's keyboard included), and the batch presses no modifier.
    bool second_level_allowed(const std::vector<WantedKey>& wanted) const {
        if (m_map.shift_code() == 0 || held(m_map.shift_code())) return false;
        if (std::any_of(wanted.begin(), wanted.end(), [](const WantedKey& k) { return IsModifierKey(k.keysym); }))
            return false;
        Display* d = m_display.get();
        Window ignored = 0;
        int at = 0;
        unsigned mask = 0;
        if (!XQueryPointer(d, DefaultRootWindow(d), &ignored, &ignored, &at, &at, &at, &at, &mask)) return false;
        return (mask & (ShiftMask | LockMask)) == 0;
    }

    // Sends a batch. One that types characters does so with the keyboard's state set aside (see
    // KeyboardState), so that Caps Lock, a latched or held Shift, or another group does not change
    // them; the state comes back after the batch's keys.
    Status play(std::span<const os::KeyEvent> events) {
        Result<std::vector<WantedKey>> wanted = wanted_keys(events);
        if (!wanted) return fail(wanted.error());
        const bool types = std::any_of(events.begin(), events.end(),
                                       [](const os::KeyEvent& e) { return e.key.kind == os::Key::Kind::Character; });
        if (!types) return play_keys(*wanted);
        Display* d = m_display.get();
        ErrorTrap trap(d);
        const KeyboardState state = KeyboardState::set_aside(d, m_held_keys);
        Status status =
            state.remaining() == 0
                ? play_keys(*wanted)
                : fail(errors::simulating_failed("a modifier key is held down on a keyboard that typing "
                                                 "cannot release, so keys would not type their characters"));
        state.restore(d);
        if (std::optional<std::string> error = trap.sync(); error && status)
            status = fail(errors::simulating_failed(*error));
        return status;
    }

    Status play_keys(const std::vector<WantedKey>& wanted) {
        std::set<KeySym> foreign;
        for (const WantedKey& key : wanted) {
            if (!m_map.stroke(key.keysym)) foreign.insert(key.keysym);
        }
        if (foreign.empty()) {
            ErrorTrap trap(m_display.get());
            for (const WantedKey& key : wanted) {
                const KeyStroke stroke = *m_map.stroke(key.keysym);
                press(stroke.code, key.down, stroke.shift);
            }
            Status sent = settle(trap);
            m_progress.end_epoch(trap);
            return sent;
        }
        // Controllers of this process that bind spare key codes take turns (see BindingTurn).
        BindingTurn turn(*m_registry);
        ErrorTrap trap(m_display.get());
        // What an earlier batch left bound goes back first: this batch may use other levels.
        if (m_spares.any_bound()) (void)m_spares.restore(trap, true);
        m_spares.begin(second_level_allowed(wanted), foreign.size());
        m_spares.claim(turn);
        // Decided before anything is sent, so that a batch that cannot be typed sends nothing.
        // A key held down keeps its whole code.
        if (m_spares.empty() || m_spares.most_held(wanted) > m_spares.codes()) {
            (void)m_spares.restore(trap, true);
            return fail(std::string(errors::no_empty_keycodes));
        }
        // The first characters are bound before any key goes: Xlib fetches a client's map at its
        // first lookup and only then asks for the keyboard extension's notices, so a change made
        // between those two never reaches that client.
        m_progress.begin_batch();
        if (std::any_of(foreign.begin(), foreign.end(), [&](KeySym k) { return !m_spares.bound_to(k); }))
            m_spares.bind_round(trap, wanted);
        Status status;
        if (m_progress.failure()) status = fail(*m_progress.failure());
        for (std::size_t i = 0; status && i < wanted.size(); ++i) {
            const WantedKey& key = wanted[i];
            if (const std::optional<KeyStroke> stroke = m_map.stroke(key.keysym)) {
                press(stroke->code, key.down, stroke->shift);
                continue;
            }
            SpareCode* spare = m_spares.bound_to(key.keysym);
            if (spare == nullptr) {
                if (!key.down) continue; // released without having been pressed through us: nothing is down
                m_spares.bind_round(trap, std::span(wanted).subspan(i));
                if (m_progress.failure()) {
                    status = fail(*m_progress.failure());
                    break;
                }
                spare = m_spares.bound_to(key.keysym);
                if (spare == nullptr) {
                    status = fail(std::string(errors::no_empty_keycodes));
                    break;
                }
            }
            if (status = m_progress.await_mappings(trap); !status) break;
            press(spare->code, key.down, spare->shifted);
            m_spares.pressed(*spare);
        }
        m_progress.end_batch();
        if (status) status = settle(trap);
        // The keys' moment is noted (and a ping sent after them) now, not when the codes go back.
        m_progress.end_epoch(trap);
        m_spares.set_aside();
        return status;
    }

    void press(KeyCode code, bool down, bool shift) {
        Display* d = m_display.get();
        m_progress.keys_sent();
        if (!down) {
            XTestFakeKeyEvent(d, code, False, CurrentTime);
            if (held(code)) --m_held_keys[code];
            return;
        }
        const KeyCode shift_code = m_map.shift_code();
        const bool add_shift = shift && !held(shift_code);
        if (add_shift) XTestFakeKeyEvent(d, shift_code, True, CurrentTime);
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        ++m_held_keys[code];
        if (add_shift) XTestFakeKeyEvent(d, shift_code, False, CurrentTime);
    }

    DisplayPtr m_display;
    std::shared_ptr<SpareCodeRegistry> m_registry;
    KeyboardMap m_map;
    std::map<KeyCode, int> m_held_keys; // pressed through this controller and not released
    std::set<unsigned> m_held_buttons;
    KeyProgress m_progress;
    SpareCodePool m_spares;
};

} // namespace

std::unique_ptr<os::InputController> make_xtest_controller(DisplayPtr display,
                                                           std::shared_ptr<SpareCodeRegistry> registry, int xkb_event) {
    return std::make_unique<XTestController>(std::move(display), std::move(registry), xkb_event);
}

} // namespace lumenfold::x11
