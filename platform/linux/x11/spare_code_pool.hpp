#pragma once

#include "platform/linux/x11/key_progress.hpp"
#include "platform/linux/x11/keyboard_map.hpp"
#include "platform/linux/x11/spare_code_registry.hpp"
#include "platform/linux/x11/wanted_keys.hpp"
#include "platform/linux/x11/x_display.hpp"
#include "platform/linux/x11/xlib.hpp"
#include "platform/result.hpp"

#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace lumenfold::x11 {

// One level of a spare key code that a controller holds in its input system's registry. Each
// code carries two characters, one typed without Shift and one with it: a key event carries the
// modifiers of its moment, so a program that looks a key up late still finds its character on the
// level it was typed on while the other level takes the next one, which doubles what one round of
// bindings holds.
struct SpareCode {
    KeyCode code = 0;
    bool shifted = false;     // the second level
    KeySym keysym = NoSymbol; // the character it carries now; NoSymbol: it is empty
    bool pressed = false;     // pressed since it got that character
    std::uint64_t epoch = 0;  // the epoch of its last press (see KeyProgress)
};

// The spare key codes of one controller: claimed from the registry, bound to the characters that
// the keyboard lacks round by round, and emptied and given back. A spare key code may take another
// character, or go back to empty, once the program that gets the keys has looked up every key we
// sent with it (see KeyProgress).
class SpareCodePool {
public:
    // `held`: the controller's keys held down (count above zero); a held key keeps its whole code.
    SpareCodePool(Display* display, SpareCodeRegistry& registry, const KeyboardMap& map,
                  const std::map<KeyCode, int>& held, KeyProgress& progress);

    bool empty() const { return m_spares.empty(); }
    // How many codes it holds.
    std::size_t codes() const { return m_spares.size() / 2; }

    // Starts a batch with `foreign` different characters that the keyboard lacks; `two_levels`:
    // whether the second levels may carry characters (nothing holds Shift or Caps Lock).
    void begin(bool two_levels, std::size_t foreign);
    // Takes the batch's first spare key codes, with the binding turn held (see SpareCodeRegistry).
    void claim(BindingTurn& turn);
    // The most spare key codes that `wanted` holds down at one moment, those that earlier calls
    // left held included.
    std::size_t most_held(const std::vector<WantedKey>& wanted) const;

    // The level that carries `keysym` and may be typed in this batch.
    SpareCode* bound_to(KeySym keysym);
    // Binds the characters that come next and carry no binding, in one change.
    void bind_round(ErrorTrap& trap, std::span<const WantedKey> next);
    // The level was pressed now.
    void pressed(SpareCode& spare);
    // The held key `code` was released: its levels count as pressed now.
    void released(KeyCode code);

    // Whether a code that no held key needs still carries a character.
    bool any_bound() const;
    // Empties the codes that no held key needs once the receiving program has read their keys,
    // and returns them to the registry. `turn_held`: the caller holds the binding turn.
    Status restore(ErrorTrap& trap, bool turn_held);
    // At the end of a batch, with the binding turn held: gives back the empty codes and sets the
    // others aside.
    void set_aside();

private:
    bool usable(const SpareCode& spare) const { return !spare.shifted || m_two_levels; }
    std::size_t usable_count() const;
    const SpareCode& level(KeyCode code, bool shifted) const;
    bool held(KeyCode code) const;
    bool free_to_change(const SpareCode& spare) const;
    void change(ErrorTrap& trap, const std::vector<std::pair<SpareCode*, KeySym>>& levels);
    void top_up();

    Display* m_display;
    SpareCodeRegistry& m_registry;
    const KeyboardMap& m_map;
    const std::map<KeyCode, int>& m_held;
    KeyProgress& m_progress;
    std::vector<SpareCode> m_spares; // both levels of every code, the first one first
    bool m_two_levels = false;       // whether this batch uses the second levels
    std::size_t m_foreign = 0;       // how many different characters of the batch the keyboard lacks
};

} // namespace lumenfold::x11
