#include "platform/linux/x11/xtest_input.hpp"
#include "platform/linux/x11/xlib.hpp"

#include "platform/linux/x11/client_progress.hpp"
#include "platform/linux/x11/keyboard_map.hpp"
#include "platform/linux/x11/keyboard_state.hpp"
#include "platform/linux/x11/keysyms.hpp"
#include "platform/linux/x11/machine_load.hpp"
#include "platform/linux/x11/spare_code_registry.hpp"
#include "platform/linux/x11/x_display.hpp"
#include "platform/os/input_errors.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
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

std::uint64_t next_controller_id() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1);
}

// How long we wait for the program that gets the keys to show its progress (a ping's answer, or
// its process seen idle). A GTK text view with every core busy took more than 3 s to answer now
// and then; one that shows nothing for this long is taken to be stuck.
constexpr std::chrono::seconds progress_deadline{15};

// How long a batch that wants more spare key codes waits for those that other controllers have
// finished typing with to come back; their restore bounds its own waits well below this.
constexpr std::chrono::seconds return_deadline{10};

// One level of a spare key code that this controller holds in its input system's registry. Each
// code carries two characters, one typed without Shift and one with it: a key event carries the
// modifiers of its moment, so a program that looks a key up late still finds its character on the
// level it was typed on while the other level takes the next one, which doubles what one round of
// bindings holds.
struct SpareCode {
    KeyCode code = 0;
    bool shifted = false;     // the second level
    KeySym keysym = NoSymbol; // the character it carries now; NoSymbol: it is empty
    bool pressed = false;     // pressed since it got that character
    std::uint64_t epoch = 0;  // the epoch of its last press (see ClientProgress)
};

class XTestController final : public os::InputController {
public:
    XTestController(DisplayPtr display, std::shared_ptr<SpareCodeRegistry> registry, int xkb_event)
        : m_display(std::move(display)), m_xkb_event(xkb_event), m_registry(std::move(registry)),
          m_map(KeyboardMap::read(m_display.get(), m_registry->borrowed())) {
        if (const std::optional<KeyStroke> shift = m_map.find(XK_Shift_L); shift && !shift->shift)
            m_shift_code = shift->code;
    }

    // Closing releases what the controller holds, then empties its spare key codes once the
    // receiving program has read their keys (the same rule as between rounds of bindings), before
    // the action answers. Letting a thread of the input system do that wait, so that the action
    // answered at once, corrupted the process's heap in about half the typing-test runs under load
    // (its cause not found yet), and in none without.
    ~XTestController() override {
        release_held();
        if (m_spares.empty()) return;
        ErrorTrap trap(m_display.get());
        (void)restore_spare_codes(trap, false);
        m_progress.reset();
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
                for (SpareCode& spare : m_spares) {
                    if (spare.code == code) mark_pressed(spare);
                }
            }
        }
        for (unsigned button : m_held_buttons) XTestFakeButtonEvent(d, button, False, CurrentTime);
        if (std::any_of(m_held_keys.begin(), m_held_keys.end(), [](const auto& k) { return k.second > 0; }))
            m_epoch_has_keys = true;
        m_held_keys.clear();
        m_held_buttons.clear();
        end_epoch(trap);
    }

    static Status settle(ErrorTrap& trap) {
        if (const std::optional<std::string> error = trap.sync()) return fail(errors::simulating_failed(*error));
        return {};
    }

    void mark_pressed(SpareCode& spare) {
        spare.pressed = true;
        spare.epoch = m_epoch;
        m_epoch_has_keys = true;
    }

    // The second levels are used only while nothing else holds Shift or Caps Lock: a key typed
    // without Shift would then come out from the second level.
    bool usable(const SpareCode& spare) const { return !spare.shifted || m_two_levels; }

    std::size_t usable_count() const {
        return std::size_t(
            std::count_if(m_spares.begin(), m_spares.end(), [&](const SpareCode& s) { return usable(s); }));
    }

    const SpareCode& level(KeyCode code, bool shifted) const {
        return *std::find_if(m_spares.begin(), m_spares.end(),
                             [&](const SpareCode& s) { return s.code == code && s.shifted == shifted; });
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
        const auto it = std::find_if(m_spares.begin(), m_spares.end(),
                                     [&](const SpareCode& s) { return s.keysym == keysym && usable(s); });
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

    // Whether the program that gets the keys has handled every key of `epoch`: it answered a ping
    // sent after them, or its process was seen idle since the server had them; where neither can
    // be seen, the hold has passed since the server had them.
    bool handled(std::uint64_t epoch) const {
        if (m_progress && m_progress->proves()) return std::int64_t(epoch) <= m_progress->handled_epoch();
        return epoch < m_read_by.size() && Clock::now() >= m_read_by[epoch];
    }

    // A spare key code may take another character, or go back to empty, once the program that gets
    // the keys has looked up every key we sent with it: it looks a key up in its copy of the map,
    // which it fetches afresh after a mapping notice, so a code changed before that types the new
    // character or nothing. Changing codes that none of its waiting keys use is harmless.
    bool free_to_change(const SpareCode& spare) const {
        return !held(spare.code) && (spare.keysym == NoSymbol || !spare.pressed || handled(spare.epoch));
    }

    // Reads every event that has come to this connection: mapping notices and ping answers count,
    // the rest (the root window's substructure, while we listen for answers) is dropped.
    void read_events() {
        Display* d = m_display.get();
        while (XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            if (event.type == MappingNotify) {
                if (event.xmapping.request == MappingKeyboard) seen(event.xmapping.first_keycode, event.xmapping.count);
            } else if (m_xkb_event >= 0 && event.type == m_xkb_event) {
                // Xlib that speaks XKB to the server gets the keyboard extension's notice instead.
                const auto& xkb = reinterpret_cast<const XkbEvent&>(event);
                if (xkb.any.xkb_type == XkbMapNotify) seen(xkb.map.first_key_sym, xkb.map.num_key_syms);
            } else if (m_progress) {
                (void)m_progress->take(event);
            }
        }
    }

    // The program that gets the keys showed no progress in time. A batch that is typing stops with
    // an error, since its next keyboard-map change could change keys not read yet; emptying codes
    // after the keys falls back on the hold.
    void progress_lost() {
        if (m_typing && m_progress && m_progress->proves() && !m_failure)
            m_failure = errors::simulating_failed("the program receiving the keys showed for " +
                                                  std::to_string(progress_deadline.count()) +
                                                  " s no sign of reading them, so the rest could not be typed exactly");
        if (m_progress) m_progress->give_up();
    }

    // Reads events until `done` holds or the time is up; answers whether it holds.
    template <class Done>
    bool wait_until(Done done, Clock::time_point until) {
        Display* d = m_display.get();
        XFlush(d);
        for (;;) {
            read_events();
            if (done()) return true;
            if (m_progress) {
                m_progress->advance();
                read_events();
                if (done()) return true;
            }
            if (Clock::now() >= until) return false;
            pollfd fd{ConnectionNumber(d), POLLIN, 0};
            (void)poll(&fd, 1, 5);
        }
    }

    void seen(int first, int count) {
        for (int code = first; code < first + count; ++code) m_unseen_mappings.erase(KeyCode(code));
    }

    // Waits until the server's MappingNotify for every key code changed since the last wait has
    // come back to this connection: the server then has sent it to every client, ahead of any
    // event that we send afterwards.
    Status await_mappings(ErrorTrap& trap) {
        if (m_unseen_mappings.empty()) return {};
        (void)wait_until([&] { return m_unseen_mappings.empty() || trap.take(); },
                         Clock::now() + std::chrono::seconds(2));
        // A change that was refused shows here. Once the server has answered a later request, the
        // notice of every change it made is on this connection: one still missing means that the
        // programs may not have been told either, and keys on that code could type the old
        // character.
        std::optional<std::string> error = trap.sync();
        read_events();
        const bool missing = !m_unseen_mappings.empty();
        m_unseen_mappings.clear();
        if (error) return fail(errors::mapping_failed(*error));
        if (missing) return fail(errors::mapping_failed("the server sent no notice of the changed key mapping"));
        return {};
    }

    // Closes the epoch of keys sent since the last change: asks for a ping's answer after them and
    // notes when the hold after them ends (`spare_code_hold`, or `spare_code_hold_idle` while the
    // machine has cores to spare). `again`: the ping goes even if it went before.
    void end_epoch(ErrorTrap& trap, bool again = false) {
        if (!m_epoch_has_keys) {
            // Nothing new: the ping, when asked for again, goes after the last epoch's keys.
            if (!again || m_epoch == 0) return;
            if (m_progress) m_progress->epoch_ended(m_epoch - 1);
            (void)trap.sync();
            if (m_progress) m_progress->epoch_synced(m_epoch - 1);
            return;
        }
        if (m_progress) m_progress->epoch_ended(m_epoch);
        (void)trap.sync();
        if (m_progress) m_progress->epoch_synced(m_epoch);
        const Clock::time_point read_by = Clock::now() + (cores_to_spare() ? spare_code_hold_idle : spare_code_hold);
        m_read_by.resize(m_epoch + 1, read_by);
        m_registry->keys_sent(m_id, read_by);
        m_unread_epoch = m_epoch;
        ++m_epoch;
        m_epoch_has_keys = false;
    }

    // Waits until every key sent before now has been read: this controller's (as the ping's
    // answer or the hold shows) and those of the process's other controllers (see
    // SpareCodeRegistry::keys_sent), before the keyboard map changes.
    void await_quiet() {
        SpareCodeRegistry& registry = *m_registry;
        const auto quiet = [&] {
            if (m_unread_epoch) {
                if (!handled(*m_unread_epoch)) return false;
                registry.keys_read(m_id);
                m_unread_epoch.reset();
            }
            return Clock::now() >= registry.others_read_by(m_id);
        };
        if (wait_until(quiet, Clock::now() + progress_deadline)) return;
        progress_lost();
        if (m_failure) return;
        (void)wait_until(quiet, Clock::now() + spare_code_hold * 2);
    }

    // Waits until `enough` holds (it counts on which spare key codes may change), for the
    // program's progress at most `progress_deadline` (see progress_lost()).
    template <class Enough>
    void await_progress(ErrorTrap& trap, Enough enough) {
        end_epoch(trap);
        if (!m_progress) {
            m_progress = std::make_unique<ClientProgress>(m_display.get());
            m_progress->aim();
            end_epoch(trap, true);
        }
        if (!wait_until(enough, Clock::now() + progress_deadline)) {
            progress_lost();
            if (m_failure) return;
            // The hold counts from when the server had the keys: it has passed for most by now.
            (void)wait_until(enough, Clock::now() + spare_code_hold * 2);
        }
    }

    // Sends one keyboard-map change: each level with its new keysym (NoSymbol: empty).
    void change(ErrorTrap& trap, const std::vector<std::pair<SpareCode*, KeySym>>& levels) {
        if (levels.empty()) return;
        end_epoch(trap);
        await_quiet();
        if (m_failure) return;
        std::set<KeyCode> codes;
        for (const auto& [spare, keysym] : levels) {
            if (spare->keysym != keysym) spare->pressed = false;
            spare->keysym = keysym;
            codes.insert(spare->code);
        }
        for (KeyCode code : codes) {
            const KeySym first = level(code, false).keysym, second = level(code, true).keysym;
            // A character alone on its code sits on both levels, so that a held Shift or Caps Lock
            // does not change it.
            KeySym syms[2] = {first == NoSymbol ? second : first, second == NoSymbol ? first : second};
            XChangeKeyboardMapping(m_display.get(), code, syms[0] == NoSymbol ? 1 : 2, syms, 1);
            m_unseen_mappings.insert(code);
        }
    }

    // Binds the characters that come next and carry no binding to spare key codes in one change,
    // as many as the codes that may change allow, so that they share one wait for the notices.
    // Codes whose character comes again soon keep it.
    void bind_round(ErrorTrap& trap, std::span<const WantedKey> next) {
        top_up();
        std::vector<KeySym> upcoming;
        std::vector<KeySym> keep;
        const std::size_t levels = usable_count();
        for (const WantedKey& key : next) {
            if (upcoming.size() + keep.size() >= levels) break;
            if (!key.down || keyboard_stroke(key.keysym)) continue;
            std::vector<KeySym>& list = bound_to(key.keysym) ? keep : upcoming;
            if (std::find(list.begin(), list.end(), key.keysym) == list.end()) list.push_back(key.keysym);
        }
        const std::size_t free = std::size_t(std::count_if(
            m_spares.begin(), m_spares.end(), [&](const SpareCode& s) { return usable(s) && !held(s.code); }));
        const std::size_t wanted =
            std::max<std::size_t>(1, std::min(upcoming.size(), free - std::min(free, keep.size())));
        const auto may_take = [&](const SpareCode& s) {
            return usable(s) && free_to_change(s) && std::find(keep.begin(), keep.end(), s.keysym) == keep.end();
        };
        await_progress(trap, [&] {
            top_up();
            return std::size_t(std::count_if(m_spares.begin(), m_spares.end(), may_take)) >= wanted;
        });
        if (m_failure) return;
        std::vector<std::pair<SpareCode*, KeySym>> binding;
        for (KeySym keysym : upcoming) {
            auto spare = std::find_if(m_spares.begin(), m_spares.end(), [&](const SpareCode& s) {
                return may_take(s) &&
                       std::none_of(binding.begin(), binding.end(), [&](const auto& b) { return b.first == &s; });
            });
            if (spare == m_spares.end()) break;
            binding.emplace_back(&*spare, keysym);
        }
        change(trap, binding);
    }

    void press(KeyCode code, bool down, bool shift) {
        Display* d = m_display.get();
        m_epoch_has_keys = true;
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

    // Gives the spare key codes that no held key needs their empty mapping back, once the program
    // that got the keys has looked them all up, and returns them to the registry. `turn_held`: the
    // caller holds the binding turn; otherwise it is taken for each change, and not while waiting,
    // so that other controllers type meanwhile.
    Status restore_spare_codes(ErrorTrap& trap, bool turn_held) {
        SpareCodeRegistry& registry = *m_registry;
        BindingTurn turn(registry, BindingTurn::Take::Later);
        std::optional<std::string> error = trap.sync();
        const auto bound = [&](const SpareCode& s) { return s.keysym != NoSymbol && !held(s.code); };
        const auto emptiable = [&](const SpareCode& s) { return bound(s) && free_to_change(s); };
        while (std::any_of(m_spares.begin(), m_spares.end(), bound)) {
            await_progress(trap, [&] { return std::any_of(m_spares.begin(), m_spares.end(), emptiable); });
            if (std::none_of(m_spares.begin(), m_spares.end(), emptiable)) {
                // Nothing shows progress any more: the hold, counted from the last keys, is the last word.
                std::this_thread::sleep_for(spare_code_hold);
                m_progress->give_up();
                continue;
            }
            if (!turn_held) {
                // Codes whose two levels may both change now are offered, characters and all, to
                // the controller that holds the turn: it may type them at once. What it leaves is
                // emptied here once the turn is ours.
                std::vector<LentCode> offered;
                std::vector<KeyCode> codes;
                for (const SpareCode& spare : m_spares) {
                    if (spare.shifted || held(spare.code)) continue;
                    const SpareCode& second = level(spare.code, true);
                    if (!free_to_change(spare) || !free_to_change(second)) continue;
                    if (spare.keysym == NoSymbol && second.keysym == NoSymbol) continue;
                    offered.push_back({spare.code, spare.keysym, second.keysym});
                    codes.push_back(spare.code);
                }
                registry.offer(offered);
                turn.lock();
                const std::vector<KeyCode> kept = registry.withdraw(codes);
                std::erase_if(m_spares, [&](const SpareCode& spare) {
                    return std::find(codes.begin(), codes.end(), spare.code) != codes.end() &&
                           std::find(kept.begin(), kept.end(), spare.code) == kept.end();
                });
            }
            std::vector<std::pair<SpareCode*, KeySym>> emptied;
            for (SpareCode& spare : m_spares) {
                if (emptiable(spare)) emptied.emplace_back(&spare, NoSymbol);
            }
            change(trap, emptied);
            if (Status seen = await_mappings(trap); !seen && !error) error = seen.error();
            if (!turn_held) turn.unlock();
        }
        if (std::optional<std::string> restored = trap.sync(); restored && !error) error = restored;
        std::vector<KeyCode> unused;
        for (const SpareCode& spare : m_spares) {
            if (!spare.shifted && spare.keysym == NoSymbol && level(spare.code, true).keysym == NoSymbol)
                unused.push_back(spare.code);
        }
        std::erase_if(m_spares, [&](const SpareCode& spare) {
            return std::find(unused.begin(), unused.end(), spare.code) != unused.end();
        });
        if (!turn_held) turn.lock();
        m_registry->give_back(unused);
        if (error) return fail(errors::unmapping_failed(*error));
        return {};
    }

    bool any_bound() const {
        return std::any_of(m_spares.begin(), m_spares.end(),
                           [&](const SpareCode& s) { return s.keysym != NoSymbol && !held(s.code); });
    }

    // At the end of a batch, with the binding turn held: codes that carry nothing go back at once;
    // those that carry characters stay bound until the controller's close (or the next batch) empties
    // them, so that the batch answers as soon as its keys are sent.
    void set_aside() {
        std::vector<KeyCode> empty, idle;
        for (const SpareCode& spare : m_spares) {
            if (spare.shifted || held(spare.code)) continue;
            const bool carries = spare.keysym != NoSymbol || level(spare.code, true).keysym != NoSymbol;
            (carries ? idle : empty).push_back(spare.code);
        }
        std::erase_if(m_spares, [&](const SpareCode& spare) {
            return std::find(empty.begin(), empty.end(), spare.code) != empty.end();
        });
        m_registry->give_back(empty);
        m_registry->set_idle(idle);
    }

    // Adds spare key codes, up to one for each character of the batch that the keyboard lacks:
    // empty ones, and (while both levels are in use) those that other controllers offer with
    // their characters, which the batch may type as they are.
    void top_up() {
        SpareCodeRegistry& registry = *m_registry;
        if (m_spares.size() / 2 < m_foreign) {
            for (KeyCode code : registry.claim(m_map.spare_codes(), m_foreign - m_spares.size() / 2)) {
                m_spares.push_back(SpareCode{.code = code});
                m_spares.push_back(SpareCode{.code = code, .shifted = true});
            }
        }
        // With one level in use, a character left on a second level would come out of a key
        // typed with Shift.
        if (!m_two_levels || m_spares.size() / 2 >= m_foreign) return;
        for (const LentCode& lent : registry.take_offered(m_foreign - m_spares.size() / 2)) {
            m_spares.push_back(SpareCode{.code = lent.code, .keysym = lent.first});
            m_spares.push_back(SpareCode{.code = lent.code, .shifted = true, .keysym = lent.second});
        }
    }

    // Takes the batch's first spare key codes. When other controllers hold the codes it needs,
    // set aside but not yet restored, it waits for them with the turn released: for one code
    // at least while both levels are in use (top_up() takes more between rounds), else for as
    // many as it needs.
    void claim_codes(BindingTurn& turn) {
        SpareCodeRegistry& registry = *m_registry;
        const Clock::time_point until = Clock::now() + return_deadline;
        const std::size_t enough = m_two_levels ? 1 : std::min(m_foreign, m_map.spare_codes().size());
        for (;;) {
            top_up();
            if (m_spares.size() / 2 >= enough) return;
            if (!registry.any_idle() || !registry.wait_for_return(turn, until)) return;
        }
    }

    // Whether a key typed without Shift types its first level for the whole batch: nothing holds
    // Shift or Caps Lock now (the user's keyboard included), and the batch presses no modifier.
    bool second_level_allowed(const std::vector<WantedKey>& wanted) const {
        if (m_shift_code == 0 || held(m_shift_code)) return false;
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
            if (!keyboard_stroke(key.keysym)) foreign.insert(key.keysym);
        }
        if (foreign.empty()) {
            ErrorTrap trap(m_display.get());
            for (const WantedKey& key : wanted) {
                const KeyStroke stroke = *keyboard_stroke(key.keysym);
                press(stroke.code, key.down, stroke.shift);
            }
            Status sent = settle(trap);
            end_epoch(trap);
            return sent;
        }
        // Controllers of this process that bind spare key codes take turns: clients did lose
        // characters when two connections rebound key codes at the same moment.
        BindingTurn turn(*m_registry);
        ErrorTrap trap(m_display.get());
        // What an earlier batch left bound goes back first: this batch may use other levels.
        if (any_bound()) (void)restore_spare_codes(trap, true);
        m_two_levels = second_level_allowed(wanted);
        m_foreign = foreign.size();
        claim_codes(turn);
        // Decided before anything is sent, so that a batch that cannot be typed sends nothing.
        // A key held down keeps its whole code.
        if (m_spares.empty() || most_held(wanted) > m_spares.size() / 2) {
            (void)restore_spare_codes(trap, true);
            return fail(std::string(errors::no_empty_keycodes));
        }
        // The first characters are bound before any key goes: Xlib fetches a client's map at its
        // first lookup and only then asks for the keyboard extension's notices, so a change made
        // between those two never reaches that client.
        m_typing = true;
        m_failure.reset();
        if (std::any_of(foreign.begin(), foreign.end(), [&](KeySym k) { return !bound_to(k); }))
            bind_round(trap, wanted);
        Status status;
        if (m_failure) status = fail(*m_failure);
        for (std::size_t i = 0; status && i < wanted.size(); ++i) {
            const WantedKey& key = wanted[i];
            if (const std::optional<KeyStroke> stroke = keyboard_stroke(key.keysym)) {
                press(stroke->code, key.down, stroke->shift);
                continue;
            }
            SpareCode* spare = bound_to(key.keysym);
            if (spare == nullptr) {
                if (!key.down) continue; // released without having been pressed through us: nothing is down
                bind_round(trap, std::span(wanted).subspan(i));
                if (m_failure) {
                    status = fail(*m_failure);
                    break;
                }
                spare = bound_to(key.keysym);
                if (spare == nullptr) {
                    status = fail(std::string(errors::no_empty_keycodes));
                    break;
                }
            }
            if (status = await_mappings(trap); !status) break;
            press(spare->code, key.down, spare->shifted);
            mark_pressed(*spare);
        }
        m_typing = false;
        if (status) status = settle(trap);
        // The keys' moment is noted (and a ping sent after them) now, not when the codes go back.
        end_epoch(trap);
        set_aside();
        return status;
    }

    DisplayPtr m_display;
    int m_xkb_event = -1; // the keyboard extension's event type; -1: none
    std::shared_ptr<SpareCodeRegistry> m_registry;
    KeyboardMap m_map;
    KeyCode m_shift_code = 0;
    std::map<KeyCode, int> m_held_keys; // pressed through this controller and not released
    std::set<unsigned> m_held_buttons;
    std::vector<SpareCode> m_spares;             // both levels of every code, the first one first
    bool m_two_levels = false;                   // whether this batch uses the second levels
    std::size_t m_foreign = 0;                   // how many different characters of the batch the keyboard lacks
    std::set<KeyCode> m_unseen_mappings;         // changed, and their MappingNotify not yet back
    bool m_typing = false;                       // a batch is sending its keys
    std::optional<std::string> m_failure;        // why that batch cannot go on (see progress_lost())
    std::uint64_t m_epoch = 0;                   // the epoch that keys sent now belong to
    bool m_epoch_has_keys = false;               // keys went out since the epoch began
    std::optional<std::uint64_t> m_unread_epoch; // the last epoch with keys not yet known to be read
    std::uint64_t m_id = next_controller_id();
    std::vector<Clock::time_point> m_read_by;   // per ended epoch: when the server had all its keys, plus the hold
    std::unique_ptr<ClientProgress> m_progress; // made at the first wait for the receiving program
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
        return std::make_unique<XTestController>(std::move(*display), m_registry, xkb_event);
    }

private:
    std::string m_display_name;
    std::shared_ptr<SpareCodeRegistry> m_registry = std::make_shared<SpareCodeRegistry>();
};

} // namespace

std::unique_ptr<os::InputSystem> make_xtest_input(std::string display_name) {
    return std::make_unique<XTestInputSystem>(std::move(display_name));
}

} // namespace lumenfold::x11
