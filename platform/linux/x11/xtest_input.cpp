#include "platform/linux/x11/xlib.hpp"
#include "platform/linux/x11/xtest_input.hpp"

#include "platform/linux/x11/keyboard_map.hpp"
#include "platform/linux/x11/keysyms.hpp"
#include "platform/linux/x11/x_display.hpp"
#include "platform/os/input_errors.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <shared_mutex>
#include <string>
#include <map>
#include <thread>
#include <utility>
#include <vector>

namespace lumenfold::x11 {

namespace {

namespace errors = os::input_errors;

// One key event ready to be sent: a key code of the current (or about to be bound) mapping.
struct Press {
    KeyCode code = 0;
    bool down = true;
    bool shift = false;
};

// A run of key events that needs no spare key code to change its keysym in the middle. Between
// two runs the controller waits, so that clients have read the first run's events before the
// spare key codes get other keysyms.
struct Run {
    std::vector<std::pair<KeyCode, KeySym>> binds;
    std::vector<Press> presses;
};

struct WantedKey {
    KeySym keysym = NoSymbol;
    bool down = true;
};

std::string code_point_name(char32_t c)
{
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", unsigned(c));
    return text;
}

bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

bool is_character(const os::KeyEvent& event, bool down, bool (*test)(char32_t))
{
    return event.key.kind == os::Key::Kind::Character && event.down == down && test(event.key.character);
}

// Callers that count text in UTF-16 code units hand over a character beyond U+FFFF as the press
// and release of its two surrogates; X has keysyms for whole characters only, so such a pair of
// clicks becomes one click of the character.
std::vector<os::KeyEvent> join_surrogates(std::span<const os::KeyEvent> events)
{
    std::vector<os::KeyEvent> joined;
    joined.reserve(events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (i + 3 < events.size() && is_character(events[i], true, is_high_surrogate)
            && events[i + 1] == os::KeyEvent{events[i].key, false}
            && is_character(events[i + 2], true, is_low_surrogate)
            && events[i + 3] == os::KeyEvent{events[i + 2].key, false}) {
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

Result<std::vector<WantedKey>> wanted_keys(std::span<const os::KeyEvent> events)
{
    std::vector<WantedKey> wanted;
    wanted.reserve(events.size());
    for (const os::KeyEvent& event : join_surrogates(events)) {
        if (event.key.kind == os::Key::Kind::Named) {
            wanted.push_back({named_keysym(event.key.named), event.down});
            continue;
        }
        const char32_t c = event.key.character;
        if (c == 0)
            return fail(errors::invalid_input(errors::null_byte));
        const std::optional<KeySym> keysym = character_keysym(c);
        if (!keysym)
            return fail(errors::mapping_failed(code_point_name(c) + " is not a character"));
        wanted.push_back({*keysym, event.down});
    }
    return wanted;
}

unsigned button_number(os::Button button)
{
    switch (button) {
    case os::Button::Left: return 1;
    case os::Button::Middle: return 2;
    case os::Button::Right: return 3;
    }
    return 1;
}

class XTestController final : public os::InputController {
public:
    XTestController(DisplayPtr display, std::string server)
        : m_display(std::move(display))
        , m_server(std::move(server))
        , m_map(read_map(m_display.get(), m_server))
    {
        if (const std::optional<KeyStroke> shift = m_map.find(XK_Shift_L); shift && !shift->shift)
            m_shift_code = shift->code;
    }

    ~XTestController() override
    {
        Display* d = m_display.get();
        ErrorTrap trap(d);
        for (const auto& [code, count] : m_held_keys) {
            if (count > 0)
                XTestFakeKeyEvent(d, code, False, CurrentTime);
        }
        for (unsigned button : m_held_buttons)
            XTestFakeButtonEvent(d, button, False, CurrentTime);
        m_held_keys.clear();
        m_held_buttons.clear();
        if (!m_bound.empty()) {
            std::unique_lock turn(SpareCodeRegistry::instance().binding_turn());
            (void)restore_spare_codes(trap);
        }
        XSync(d, False);
    }

    Status key(os::Key key, os::Direction direction) override
    {
        std::vector<os::KeyEvent> events;
        if (direction != os::Direction::Release)
            events.push_back({key, true});
        if (direction != os::Direction::Press)
            events.push_back({key, false});
        return play(events);
    }

    Status move_to(std::int32_t x, std::int32_t y) override
    {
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

    Status button(os::Button button, os::Direction direction) override
    {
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

    Status scroll(os::Axis axis, std::int32_t units) override
    {
        if (units == 0)
            return {};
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
    // Read while no key of the keyboard is lent to another character, so the snapshot holds the
    // keyboard's own keysyms.
    static KeyboardMap read_map(Display* display, const std::string& server)
    {
        std::shared_lock turn(SpareCodeRegistry::instance().binding_turn());
        return KeyboardMap::read(display, SpareCodeRegistry::instance().borrowed(server));
    }

    Status settle(ErrorTrap& trap)
    {
        if (std::optional<std::string> error = trap.sync())
            return fail(errors::simulating_failed(*error));
        return {};
    }

    bool held(KeyCode code) const
    {
        const auto it = m_held_keys.find(code);
        return it != m_held_keys.end() && it->second > 0;
    }

    // A spare key code of ours that no held key uses, claiming another from the process-wide
    // registry when all of ours are bound.
    // When they are all bound and the key goes up again in the same batch (`may_lend`), a key of
    // the keyboard that the batch does not type is lent instead: it gets its own keysyms back
    // before the batch ends, so a lent key is never left with another character. A keyboard
    // without any spare key code lends nothing.
    std::optional<KeyCode> free_spare(const std::map<KeySym, KeyCode>& bound, bool may_lend,
                                      const std::set<KeyCode>& typed)
    {
        for (KeyCode code : m_claimed) {
            if (!may_lend && m_lent.contains(code))
                continue;
            const bool in_use = std::any_of(bound.begin(), bound.end(), [&](const auto& b) { return b.second == code; });
            if (!in_use)
                return code;
        }
        std::vector<KeyCode> more = SpareCodeRegistry::instance().claim(m_server, m_map.spare_codes(), 1);
        if (more.empty() && may_lend && !m_map.spare_codes().empty()) {
            std::vector<KeyCode> lendable;
            for (KeyCode code : m_map.lendable_codes()) {
                if (!typed.contains(code) && !held(code) && code != m_shift_code)
                    lendable.push_back(code);
            }
            more = SpareCodeRegistry::instance().claim(m_server, lendable, 1);
            if (!more.empty())
                m_lent.insert(more.front());
        }
        if (more.empty())
            return std::nullopt;
        m_claimed.push_back(more.front());
        return more.front();
    }

    // For every event, whether it presses a key that a later event of the batch releases.
    static std::vector<bool> released_later(const std::vector<WantedKey>& wanted)
    {
        std::vector<bool> result(wanted.size(), false);
        std::map<KeySym, int> pending_releases;
        for (std::size_t i = wanted.size(); i-- > 0;) {
            int& pending = pending_releases[wanted[i].keysym];
            if (!wanted[i].down) {
                ++pending;
            } else if (pending > 0) {
                result[i] = true;
                --pending;
            }
        }
        return result;
    }

    // Decides the key code of every event before anything is sent, so that a batch that cannot be
    // typed sends nothing.
    Result<std::vector<Run>> plan(const std::vector<WantedKey>& wanted)
    {
        std::map<KeySym, KeyCode> bound;
        for (const auto& [code, keysym] : m_bound)
            bound[keysym] = code;
        std::map<KeyCode, int> held_now(m_held_keys);
        // Keys that the batch types as the keyboard has them are never lent.
        std::set<KeyCode> typed;
        for (const WantedKey& key : wanted) {
            if (const std::optional<KeyStroke> stroke = m_map.find(key.keysym))
                typed.insert(stroke->code);
        }
        const std::vector<bool> goes_up = released_later(wanted);
        std::vector<Run> runs(1);
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            const WantedKey& key = wanted[i];
            const std::optional<KeyStroke> stroke = m_map.find(key.keysym);
            if (stroke && (!stroke->shift || m_shift_code)) {
                runs.back().presses.push_back({stroke->code, key.down, stroke->shift});
                continue;
            }
            KeyCode code = 0;
            const auto it = bound.find(key.keysym);
            if (it != bound.end() && (!key.down || goes_up[i] || !m_lent.contains(it->second))) {
                code = it->second;
            } else if (!key.down) {
                continue; // released without having been pressed through us: nothing is down
            } else {
                std::optional<KeyCode> spare = free_spare(bound, goes_up[i], typed);
                if (!spare && !runs.back().presses.empty()) {
                    // Every spare key code carries a character of this run: start another, in
                    // which only the key codes of keys still held keep their keysyms.
                    std::erase_if(bound, [&](const auto& b) { return held_now[b.second] <= 0; });
                    runs.emplace_back();
                    spare = free_spare(bound, goes_up[i], typed);
                }
                if (!spare)
                    return fail(std::string(errors::no_empty_keycodes));
                code = *spare;
                bound[key.keysym] = code;
                runs.back().binds.push_back({code, key.keysym});
            }
            runs.back().presses.push_back({code, key.down, false});
            held_now[code] += key.down ? 1 : -1;
        }
        return runs;
    }

    void press(const Press& p)
    {
        Display* d = m_display.get();
        if (!p.down) {
            XTestFakeKeyEvent(d, p.code, False, CurrentTime);
            if (held(p.code))
                --m_held_keys[p.code];
            return;
        }
        const bool add_shift = p.shift && !held(m_shift_code);
        if (add_shift)
            XTestFakeKeyEvent(d, m_shift_code, True, CurrentTime);
        XTestFakeKeyEvent(d, p.code, True, CurrentTime);
        ++m_held_keys[p.code];
        if (add_shift)
            XTestFakeKeyEvent(d, m_shift_code, False, CurrentTime);
    }

    Status bind(ErrorTrap& trap, const std::vector<std::pair<KeyCode, KeySym>>& binds)
    {
        for (const auto& [code, keysym] : binds) {
            if (m_lent.contains(code) && !m_saved.contains(code)) {
                // The key's keysyms as the server has them now, to be put back as they were.
                int per_code = 0;
                KeySym* row = XGetKeyboardMapping(m_display.get(), code, 1, &per_code);
                if (!row || per_code <= 0) {
                    if (row)
                        XFree(row);
                    return fail(errors::mapping_failed("the keyboard mapping could not be read"));
                }
                m_saved[code].assign(row, row + per_code);
                XFree(row);
            }
            // Both levels carry the keysym, so a held Shift or Caps Lock does not change it.
            KeySym syms[2] = {keysym, keysym};
            XChangeKeyboardMapping(m_display.get(), code, 2, syms, 1);
            m_bound[code] = keysym;
        }
        if (std::optional<std::string> error = trap.sync())
            return fail(errors::mapping_failed(*error));
        return {};
    }

    // Gives the spare key codes that no held key needs their empty mapping back, after the wait
    // that lets clients read the events sent with them.
    Status restore_spare_codes(ErrorTrap& trap)
    {
        std::vector<KeyCode> done;
        for (const auto& [code, keysym] : m_bound) {
            if (!held(code))
                done.push_back(code);
        }
        std::optional<std::string> error;
        if (!done.empty()) {
            XSync(m_display.get(), False);
            std::this_thread::sleep_for(spare_code_hold);
            for (KeyCode code : done) {
                if (const auto saved = m_saved.find(code); saved != m_saved.end()) {
                    XChangeKeyboardMapping(m_display.get(), code, int(saved->second.size()),
                                           saved->second.data(), 1);
                    m_saved.erase(saved);
                } else {
                    KeySym none = NoSymbol;
                    XChangeKeyboardMapping(m_display.get(), code, 1, &none, 1);
                }
                m_bound.erase(code);
            }
            error = trap.sync();
        }
        std::vector<KeyCode> unused;
        std::erase_if(m_claimed, [&](KeyCode code) {
            if (m_bound.contains(code))
                return false;
            unused.push_back(code);
            m_lent.erase(code);
            return true;
        });
        SpareCodeRegistry::instance().give_back(m_server, unused);
        if (error)
            return fail(errors::unmapping_failed(*error));
        return {};
    }

    bool needs_spare_codes(const std::vector<WantedKey>& wanted) const
    {
        if (!m_bound.empty())
            return true;
        return std::any_of(wanted.begin(), wanted.end(), [&](const WantedKey& key) {
            const std::optional<KeyStroke> stroke = m_map.find(key.keysym);
            return !stroke || (stroke->shift && !m_shift_code);
        });
    }

    Status play(std::span<const os::KeyEvent> events)
    {
        Result<std::vector<WantedKey>> wanted = wanted_keys(events);
        if (!wanted)
            return fail(wanted.error());
        // Batches that may bind spare key codes take their turn alone; a batch that the keyboard
        // types as it is shares it with others of its kind and waits only for a binding phase.
        std::unique_lock<std::shared_mutex> turn;
        std::shared_lock<std::shared_mutex> shared_turn;
        if (needs_spare_codes(*wanted))
            turn = std::unique_lock(SpareCodeRegistry::instance().binding_turn());
        else
            shared_turn = std::shared_lock(SpareCodeRegistry::instance().binding_turn());
        Result<std::vector<Run>> runs = plan(*wanted);
        if (!runs) {
            ErrorTrap trap(m_display.get());
            (void)restore_spare_codes(trap);
            return fail(runs.error());
        }
        ErrorTrap trap(m_display.get());
        for (std::size_t i = 0; i < runs->size(); ++i) {
            const Run& run = (*runs)[i];
            if (i > 0) {
                XSync(m_display.get(), False);
                std::this_thread::sleep_for(spare_code_hold);
            }
            if (!run.binds.empty()) {
                if (Status bound = bind(trap, run.binds); !bound) {
                    (void)restore_spare_codes(trap);
                    return bound;
                }
            }
            for (const Press& p : run.presses)
                press(p);
        }
        Status sent = settle(trap);
        Status restored = restore_spare_codes(trap);
        if (!sent)
            return sent;
        return restored;
    }

    DisplayPtr m_display;
    std::string m_server;
    KeyboardMap m_map;
    KeyCode m_shift_code = 0;
    std::map<KeyCode, int> m_held_keys;   // pressed through this controller and not released
    std::set<unsigned> m_held_buttons;
    std::vector<KeyCode> m_claimed;       // spare key codes this controller holds in the registry
    std::map<KeyCode, KeySym> m_bound;    // spare key codes that carry a keysym of ours now
    std::set<KeyCode> m_lent;             // keys of the keyboard among m_claimed
    std::map<KeyCode, std::vector<KeySym>> m_saved; // the own keysyms of lent keys while bound
};

class XTestInputSystem final : public os::InputSystem {
public:
    explicit XTestInputSystem(std::string display_name)
        : m_display_name(std::move(display_name))
    {
    }

    Result<std::unique_ptr<os::InputController>> open() override
    {
        Result<DisplayPtr> display = open_display(m_display_name);
        if (!display)
            return fail(display.error());
        int event_base = 0, error_base = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display->get(), &event_base, &error_base, &major, &minor))
            return fail("the X server has no XTEST extension");
        // Fake input must go through even while another client grabs the server.
        XTestGrabControl(display->get(), True);
        std::string server = DisplayString(display->get());
        return std::make_unique<XTestController>(std::move(*display), std::move(server));
    }

private:
    std::string m_display_name;
};

} // namespace

std::unique_ptr<os::InputSystem> make_xtest_input(std::string display_name)
{
    return std::make_unique<XTestInputSystem>(std::move(display_name));
}

} // namespace lumenfold::x11
