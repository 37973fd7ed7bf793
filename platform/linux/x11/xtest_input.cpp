#include "platform/linux/x11/xtest_input.hpp"
#include "platform/linux/x11/xlib.hpp"

#include "platform/linux/x11/keyboard_map.hpp"
#include "platform/linux/x11/keysyms.hpp"
#include "platform/linux/x11/x_display.hpp"
#include "platform/os/input_errors.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <poll.h>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace lumenfold::x11 {

namespace {

namespace errors = os::input_errors;

struct WantedKey {
    KeySym keysym = NoSymbol;
    bool down = true;
};

std::string code_point_name(char32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", unsigned(c));
    return text;
}

bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

bool is_character(const os::KeyEvent& event, bool down, bool (*test)(char32_t)) {
    return event.key.kind == os::Key::Kind::Character && event.down == down && test(event.key.character);
}

// Callers that count text in UTF-16 code units hand over a character beyond U+FFFF as the press
// and release of its two surrogates; X has keysyms for whole characters only, so such a pair of
// clicks becomes one click of the character.
std::vector<os::KeyEvent> join_surrogates(std::span<const os::KeyEvent> events) {
    std::vector<os::KeyEvent> joined;
    joined.reserve(events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (i + 3 < events.size() && is_character(events[i], true, is_high_surrogate) &&
            events[i + 1] == os::KeyEvent{events[i].key, false} &&
            is_character(events[i + 2], true, is_low_surrogate) &&
            events[i + 3] == os::KeyEvent{events[i + 2].key, false}) {
            const char32_t high = events[i].key.character;
            const char32_t low = events[i + 2].key.character;
            const char32_t full = 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
            joined.push_back({os::Key::of(full), true});
            joined.push_back({os::Key::of(full), false});
            i += 3;
            continue;
        }
        joined.push_back(events[i]);
    }
    return joined;
}

Result<std::vector<WantedKey>> wanted_keys(std::span<const os::KeyEvent> events) {
    std::vector<WantedKey> wanted;
    wanted.reserve(events.size());
    for (const os::KeyEvent& event : join_surrogates(events)) {
        if (event.key.kind == os::Key::Kind::Named) {
            wanted.push_back({named_keysym(event.key.named), event.down});
            continue;
        }
        const char32_t c = event.key.character;
        if (c == 0) return fail(errors::invalid_input(errors::null_byte));
        const std::optional<KeySym> keysym = character_keysym(c);
        if (!keysym) return fail(errors::mapping_failed(code_point_name(c) + " is not a character"));
        wanted.push_back({*keysym, event.down});
    }
    return wanted;
}

unsigned button_number(os::Button button) {
    switch (button) {
    case os::Button::Left: return 1;
    case os::Button::Middle: return 2;
    case os::Button::Right: return 3;
    }
    return 1;
}

using Clock = std::chrono::steady_clock;

// A spare key code that this controller holds in the process-wide registry.
struct SpareCode {
    KeyCode code = 0;
    KeySym keysym = NoSymbol;   // the character it carries now; NoSymbol: it is empty
    Clock::time_point last_use; // when the server had delivered the last event sent with it
    bool used = false;          // it has carried a character since it was claimed
    bool unsynced = false;      // events sent with it since the last round trip
};

class XTestController final : public os::InputController {
public:
    XTestController(DisplayPtr display, std::string server, int xkb_event)
        : m_display(std::move(display)), m_xkb_event(xkb_event), m_server(std::move(server)),
          m_map(KeyboardMap::read(m_display.get(), SpareCodeRegistry::instance().borrowed(m_server))) {
        if (const std::optional<KeyStroke> shift = m_map.find(XK_Shift_L); shift && !shift->shift)
            m_shift_code = shift->code;
    }

    ~XTestController() override {
        Display* d = m_display.get();
        ErrorTrap trap(d);
        for (const auto& [code, count] : m_held_keys) {
            if (count > 0) {
                XTestFakeKeyEvent(d, code, False, CurrentTime);
                mark_used(code);
            }
        }
        for (unsigned button : m_held_buttons) XTestFakeButtonEvent(d, button, False, CurrentTime);
        m_held_keys.clear();
        m_held_buttons.clear();
        if (!m_spares.empty()) {
            std::lock_guard turn(SpareCodeRegistry::instance().binding_turn());
            (void)restore_spare_codes(trap);
        }
        XSync(d, False);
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
    Status settle(ErrorTrap& trap) {
        const std::optional<std::string> error = trap.sync();
        stamp_uses();
        if (error) return fail(errors::simulating_failed(*error));
        return {};
    }

    // After a round trip: the events sent with the spare key codes have been delivered now.
    void stamp_uses() {
        const Clock::time_point now = Clock::now();
        for (SpareCode& spare : m_spares) {
            if (spare.unsynced) spare.last_use = now, spare.unsynced = false;
        }
    }

    void mark_used(KeyCode code) {
        for (SpareCode& spare : m_spares) {
            if (spare.code == code) spare.unsynced = true;
        }
    }

    bool held(KeyCode code) const {
        const auto it = m_held_keys.find(code);
        return it != m_held_keys.end() && it->second > 0;
    }

    // The key of the keyboard that types `keysym` as the keyboard is, if there is one.
    std::optional<KeyStroke> keyboard_stroke(KeySym keysym) const {
        const std::optional<KeyStroke> stroke = m_map.find(keysym);
        if (stroke && (!stroke->shift || m_shift_code)) return stroke;
        return std::nullopt;
    }

    SpareCode* bound_to(KeySym keysym) {
        const auto it =
            std::find_if(m_spares.begin(), m_spares.end(), [&](const SpareCode& s) { return s.keysym == keysym; });
        return it == m_spares.end() ? nullptr : &*it;
    }

    // The most spare key codes that the batch holds down at one moment, those that earlier calls
    // left held included.
    std::size_t most_held(const std::vector<WantedKey>& wanted) const {
        std::map<KeySym, int> down;
        for (const SpareCode& spare : m_spares) {
            if (spare.keysym != NoSymbol && held(spare.code)) down[spare.keysym] = m_held_keys.at(spare.code);
        }
        const auto count = [&] {
            return std::size_t(std::count_if(down.begin(), down.end(), [](const auto& d) { return d.second > 0; }));
        };
        std::size_t most = count();
        for (const WantedKey& key : wanted) {
            if (keyboard_stroke(key.keysym)) continue;
            int& n = down[key.keysym];
            n = key.down ? n + 1 : std::max(0, n - 1);
            most = std::max(most, count());
        }
        return most;
    }

    // The spare key code for the next character: an empty one, else the one used longest ago,
    // once clients have had `spare_code_hold` to read its last use. Never one that is held down.
    SpareCode* next_spare(ErrorTrap& trap) {
        SpareCode* best = nullptr;
        for (SpareCode& spare : m_spares) {
            if (held(spare.code)) continue;
            if (!spare.used) return &spare;
            if (best == nullptr || (best->unsynced && !spare.unsynced) ||
                (best->unsynced == spare.unsynced && spare.last_use < best->last_use))
                best = &spare;
        }
        if (best == nullptr) return nullptr;
        if (best->unsynced) {
            (void)trap.sync();
            stamp_uses();
        }
        std::this_thread::sleep_until(best->last_use + spare_code_hold);
        return best;
    }

    void bind(SpareCode& spare, KeySym keysym) {
        // Both levels carry the keysym, so a held Shift or Caps Lock does not change it.
        KeySym syms[2] = {keysym, keysym};
        XChangeKeyboardMapping(m_display.get(), spare.code, 2, syms, 1);
        spare.keysym = keysym;
        spare.used = true;
        m_unseen_mappings.insert(spare.code);
    }

    // Binds the empty spare key codes to the next characters that need one, so that they share
    // one wait for the mapping notices.
    void bind_ahead(std::span<const WantedKey> next) {
        for (const WantedKey& key : next) {
            if (!key.down || keyboard_stroke(key.keysym) || bound_to(key.keysym)) continue;
            const auto empty = std::find_if(m_spares.begin(), m_spares.end(),
                                            [&](const SpareCode& s) { return !s.used && !held(s.code); });
            if (empty == m_spares.end()) return;
            bind(*empty, key.keysym);
        }
    }

    // Waits until the server's MappingNotify for every key code bound since the last wait has come
    // back to this connection: the server then has sent it to every client, ahead of any event
    // that we send afterwards.
    Status await_mappings(ErrorTrap& trap) {
        if (m_unseen_mappings.empty()) return {};
        Display* d = m_display.get();
        XFlush(d);
        const Clock::time_point until = Clock::now() + std::chrono::seconds(2);
        while (!m_unseen_mappings.empty() && Clock::now() < until) {
            XEvent event;
            while (XCheckTypedEvent(d, MappingNotify, &event)) {
                if (event.xmapping.request == MappingKeyboard) seen(event.xmapping.first_keycode, event.xmapping.count);
            }
            // Xlib that speaks XKB to the server gets the keyboard extension's notice instead.
            while (m_xkb_event >= 0 && XCheckTypedEvent(d, m_xkb_event, &event)) {
                const auto& xkb = reinterpret_cast<const XkbEvent&>(event);
                if (xkb.any.xkb_type == XkbMapNotify) seen(xkb.map.first_key_sym, xkb.map.num_key_syms);
            }
            if (m_unseen_mappings.empty()) break;
            if (std::optional<std::string> error = trap.take()) return fail(errors::mapping_failed(*error));
            pollfd fd{ConnectionNumber(d), POLLIN, 0};
            (void)poll(&fd, 1, 5);
            XEventsQueued(d, QueuedAfterReading);
        }
        m_unseen_mappings.clear();
        // A change that was refused shows here; one whose notice never came at least went first.
        if (std::optional<std::string> error = trap.sync()) return fail(errors::mapping_failed(*error));
        return {};
    }

    void seen(int first, int count) {
        for (int code = first; code < first + count; ++code) m_unseen_mappings.erase(KeyCode(code));
    }

    void press(KeyCode code, bool down, bool shift) {
        Display* d = m_display.get();
        if (!down) {
            XTestFakeKeyEvent(d, code, False, CurrentTime);
            if (held(code)) --m_held_keys[code];
            return;
        }
        const bool add_shift = shift && !held(m_shift_code);
        if (add_shift) XTestFakeKeyEvent(d, m_shift_code, True, CurrentTime);
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        ++m_held_keys[code];
        if (add_shift) XTestFakeKeyEvent(d, m_shift_code, False, CurrentTime);
    }

    // Gives the spare key codes that no held key needs their empty mapping back, once clients have
    // had `spare_code_hold` to read their last use, and returns them to the registry.
    Status restore_spare_codes(ErrorTrap& trap) {
        std::optional<std::string> error = trap.sync();
        stamp_uses();
        Clock::time_point newest{};
        bool any = false;
        for (const SpareCode& spare : m_spares) {
            if (spare.keysym != NoSymbol && !held(spare.code)) newest = std::max(newest, spare.last_use), any = true;
        }
        if (any) {
            std::this_thread::sleep_until(newest + spare_code_hold);
            for (SpareCode& spare : m_spares) {
                if (spare.keysym == NoSymbol || held(spare.code)) continue;
                KeySym none = NoSymbol;
                XChangeKeyboardMapping(m_display.get(), spare.code, 1, &none, 1);
                spare.keysym = NoSymbol;
            }
            if (std::optional<std::string> restored = trap.sync(); restored && !error) error = restored;
        }
        std::vector<KeyCode> unused;
        std::erase_if(m_spares, [&](const SpareCode& spare) {
            if (spare.keysym != NoSymbol) return false;
            unused.push_back(spare.code);
            return true;
        });
        SpareCodeRegistry::instance().give_back(m_server, unused);
        if (error) return fail(errors::unmapping_failed(*error));
        return {};
    }

    Status play(std::span<const os::KeyEvent> events) {
        Result<std::vector<WantedKey>> wanted = wanted_keys(events);
        if (!wanted) return fail(wanted.error());
        std::set<KeySym> foreign;
        for (const WantedKey& key : *wanted) {
            if (!keyboard_stroke(key.keysym)) foreign.insert(key.keysym);
        }
        if (foreign.empty() && m_spares.empty()) {
            ErrorTrap trap(m_display.get());
            for (const WantedKey& key : *wanted) {
                const KeyStroke stroke = *keyboard_stroke(key.keysym);
                press(stroke.code, key.down, stroke.shift);
            }
            return settle(trap);
        }
        // Controllers of this process that bind spare key codes take turns: clients did lose
        // characters when two connections rebound key codes at the same moment.
        std::lock_guard turn(SpareCodeRegistry::instance().binding_turn());
        if (m_spares.size() < foreign.size()) {
            for (KeyCode code :
                 SpareCodeRegistry::instance().claim(m_server, m_map.spare_codes(), foreign.size() - m_spares.size()))
                m_spares.push_back(
                    SpareCode{.code = code, .keysym = NoSymbol, .last_use = {}, .used = false, .unsynced = false});
        }
        // Decided before anything is sent, so that a batch that cannot be typed sends nothing.
        if (!foreign.empty() && (m_spares.empty() || most_held(*wanted) > m_spares.size())) {
            ErrorTrap trap(m_display.get());
            (void)restore_spare_codes(trap);
            return fail(std::string(errors::no_empty_keycodes));
        }
        ErrorTrap trap(m_display.get());
        Status status;
        for (std::size_t i = 0; i < wanted->size(); ++i) {
            const WantedKey& key = (*wanted)[i];
            if (const std::optional<KeyStroke> stroke = keyboard_stroke(key.keysym)) {
                press(stroke->code, key.down, stroke->shift);
                continue;
            }
            SpareCode* spare = bound_to(key.keysym);
            if (spare == nullptr) {
                if (!key.down) continue; // released without having been pressed through us: nothing is down
                spare = next_spare(trap);
                if (spare == nullptr) {
                    status = fail(std::string(errors::no_empty_keycodes));
                    break;
                }
                bind(*spare, key.keysym);
                bind_ahead(std::span(*wanted).subspan(i + 1));
            }
            if (status = await_mappings(trap); !status) break;
            press(spare->code, key.down, false);
            spare->unsynced = true;
        }
        if (status) status = settle(trap);
        Status restored = restore_spare_codes(trap);
        if (!status) return status;
        return restored;
    }

    DisplayPtr m_display;
    int m_xkb_event = -1; // the keyboard extension's event type; -1: none
    std::string m_server;
    KeyboardMap m_map;
    KeyCode m_shift_code = 0;
    std::map<KeyCode, int> m_held_keys; // pressed through this controller and not released
    std::set<unsigned> m_held_buttons;
    std::vector<SpareCode> m_spares;
    std::set<KeyCode> m_unseen_mappings; // bound, and their MappingNotify not yet back
};

class XTestInputSystem final : public os::InputSystem {
public:
    explicit XTestInputSystem(std::string display_name) : m_display_name(std::move(display_name)) {}

    Result<std::unique_ptr<os::InputController>> open() override {
        Result<DisplayPtr> display = open_display(m_display_name);
        if (!display) return fail(display.error());
        int event_base = 0, error_base = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display->get(), &event_base, &error_base, &major, &minor))
            return fail("the X server has no XTEST extension");
        // Fake input must go through even while another client grabs the server.
        XTestGrabControl(display->get(), True);
        // Mapping changes come back to this connection as the keyboard extension's MapNotify.
        int xkb_event = -1, xkb_error = 0, xkb_major = XkbMajorVersion, xkb_minor = XkbMinorVersion, opcode = 0;
        if (XkbQueryExtension(display->get(), &opcode, &xkb_event, &xkb_error, &xkb_major, &xkb_minor))
            XkbSelectEventDetails(display->get(), XkbUseCoreKbd, XkbMapNotify, XkbKeySymsMask, XkbKeySymsMask);
        else xkb_event = -1;
        std::string server = DisplayString(display->get());
        return std::make_unique<XTestController>(std::move(*display), std::move(server), xkb_event);
    }

private:
    std::string m_display_name;
};

} // namespace

std::unique_ptr<os::InputSystem> make_xtest_input(std::string display_name) {
    return std::make_unique<XTestInputSystem>(std::move(display_name));
}

} // namespace lumenfold::x11
