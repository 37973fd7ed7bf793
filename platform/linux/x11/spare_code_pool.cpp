#include "platform/linux/x11/spare_code_pool.hpp"

#include "platform/os/input_errors.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace lumenfold::x11 {

namespace {

namespace errors = os::input_errors;
using Clock = std::chrono::steady_clock;

// How long a batch that wants more spare key codes waits for those that other controllers have
// finished typing with to come back; their restore bounds its own waits well below this.
constexpr std::chrono::seconds return_deadline{10};

bool contains(const std::vector<KeyCode>& codes, KeyCode code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

} // namespace

SpareCodePool::SpareCodePool(Display* display, SpareCodeRegistry& registry, const KeyboardMap& map,
                             const std::map<KeyCode, int>& held, KeyProgress& progress)
    : m_display(display), m_registry(registry), m_map(map), m_held(held), m_progress(progress) {}

void SpareCodePool::begin(bool two_levels, std::size_t foreign) {
    m_two_levels = two_levels;
    m_foreign = foreign;
}

std::size_t SpareCodePool::usable_count() const {
    return std::size_t(std::count_if(m_spares.begin(), m_spares.end(), [&](const SpareCode& s) { return usable(s); }));
}

const SpareCode& SpareCodePool::level(KeyCode code, bool shifted) const {
    return *std::find_if(m_spares.begin(), m_spares.end(),
                         [&](const SpareCode& s) { return s.code == code && s.shifted == shifted; });
}

bool SpareCodePool::held(KeyCode code) const {
    const auto it = m_held.find(code);
    return it != m_held.end() && it->second > 0;
}

SpareCode* SpareCodePool::bound_to(KeySym keysym) {
    const auto it = std::find_if(m_spares.begin(), m_spares.end(),
                                 [&](const SpareCode& s) { return s.keysym == keysym && usable(s); });
    return it == m_spares.end() ? nullptr : &*it;
}

void SpareCodePool::pressed(SpareCode& spare) {
    spare.pressed = true;
    spare.epoch = m_progress.epoch();
    m_progress.keys_sent();
}

void SpareCodePool::released(KeyCode code) {
    for (SpareCode& spare : m_spares) {
        if (spare.code == code) pressed(spare);
    }
}

std::size_t SpareCodePool::most_held(const std::vector<WantedKey>& wanted) const {
    std::map<KeySym, int> down;
    for (const SpareCode& spare : m_spares) {
        if (spare.keysym != NoSymbol && held(spare.code)) down[spare.keysym] = m_held.at(spare.code);
    }
    const auto count = [&] {
        return std::size_t(std::count_if(down.begin(), down.end(), [](const auto& d) { return d.second > 0; }));
    };
    std::size_t most = count();
    for (const WantedKey& key : wanted) {
        if (m_map.stroke(key.keysym)) continue;
        int& n = down[key.keysym];
        n = key.down ? n + 1 : std::max(0, n - 1);
        most = std::max(most, count());
    }
    return most;
}

// A program that gets the keys looks a key up in its copy of the map, which it fetches afresh
// after a mapping notice, so a code changed before that types the new character or nothing.
// Changing codes that none of its waiting keys use is harmless.
bool SpareCodePool::free_to_change(const SpareCode& spare) const {
    return !held(spare.code) && (spare.keysym == NoSymbol || !spare.pressed || m_progress.handled(spare.epoch));
}

// Sends one keyboard-map change: each level with its new keysym (NoSymbol: empty).
void SpareCodePool::change(ErrorTrap& trap, const std::vector<std::pair<SpareCode*, KeySym>>& levels) {
    if (levels.empty()) return;
    m_progress.end_epoch(trap);
    m_progress.await_quiet();
    if (m_progress.failure()) return;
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
        XChangeKeyboardMapping(m_display, code, syms[0] == NoSymbol ? 1 : 2, syms, 1);
        m_progress.mapping_changed(code);
    }
}

// As many as the codes that may change allow, so that they share one wait for the notices. Codes
// whose character comes again soon keep it.
void SpareCodePool::bind_round(ErrorTrap& trap, std::span<const WantedKey> next) {
    top_up();
    std::vector<KeySym> upcoming;
    std::vector<KeySym> keep;
    const std::size_t levels = usable_count();
    for (const WantedKey& key : next) {
        if (upcoming.size() + keep.size() >= levels) break;
        if (!key.down || m_map.stroke(key.keysym)) continue;
        std::vector<KeySym>& list = bound_to(key.keysym) ? keep : upcoming;
        if (std::find(list.begin(), list.end(), key.keysym) == list.end()) list.push_back(key.keysym);
    }
    const std::size_t free = std::size_t(std::count_if(m_spares.begin(), m_spares.end(),
                                                       [&](const SpareCode& s) { return usable(s) && !held(s.code); }));
    const std::size_t wanted = std::max<std::size_t>(1, std::min(upcoming.size(), free - std::min(free, keep.size())));
    const auto may_take = [&](const SpareCode& s) {
        return usable(s) && free_to_change(s) && std::find(keep.begin(), keep.end(), s.keysym) == keep.end();
    };
    m_progress.await_progress(trap, [&] {
        top_up();
        return std::size_t(std::count_if(m_spares.begin(), m_spares.end(), may_take)) >= wanted;
    });
    if (m_progress.failure()) return;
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

bool SpareCodePool::any_bound() const {
    return std::any_of(m_spares.begin(), m_spares.end(),
                       [&](const SpareCode& s) { return s.keysym != NoSymbol && !held(s.code); });
}

// Without the turn held, the turn is taken for each change, and not while waiting, so that other
// controllers type meanwhile.
Status SpareCodePool::restore(ErrorTrap& trap, bool turn_held) {
    BindingTurn turn(m_registry, BindingTurn::Take::Later);
    std::optional<std::string> error = trap.sync();
    const auto bound = [&](const SpareCode& s) { return s.keysym != NoSymbol && !held(s.code); };
    const auto emptiable = [&](const SpareCode& s) { return bound(s) && free_to_change(s); };
    while (std::any_of(m_spares.begin(), m_spares.end(), bound)) {
        m_progress.await_progress(trap, [&] { return std::any_of(m_spares.begin(), m_spares.end(), emptiable); });
        if (std::none_of(m_spares.begin(), m_spares.end(), emptiable)) {
            // Nothing shows progress any more: the hold, counted from the last keys, is the last word.
            std::this_thread::sleep_for(spare_code_hold);
            m_progress.give_up();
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
            m_registry.offer(offered);
            turn.lock();
            const std::vector<KeyCode> kept = m_registry.withdraw(codes);
            std::erase_if(m_spares, [&](const SpareCode& spare) {
                return contains(codes, spare.code) && !contains(kept, spare.code);
            });
        }
        std::vector<std::pair<SpareCode*, KeySym>> emptied;
        for (SpareCode& spare : m_spares) {
            if (emptiable(spare)) emptied.emplace_back(&spare, NoSymbol);
        }
        change(trap, emptied);
        if (Status seen = m_progress.await_mappings(trap); !seen && !error) error = seen.error();
        if (!turn_held) turn.unlock();
    }
    if (std::optional<std::string> restored = trap.sync(); restored && !error) error = restored;
    std::vector<KeyCode> unused;
    for (const SpareCode& spare : m_spares) {
        if (!spare.shifted && spare.keysym == NoSymbol && level(spare.code, true).keysym == NoSymbol)
            unused.push_back(spare.code);
    }
    std::erase_if(m_spares, [&](const SpareCode& spare) { return contains(unused, spare.code); });
    if (!turn_held) turn.lock();
    m_registry.give_back(unused);
    if (error) return fail(errors::unmapping_failed(*error));
    return {};
}

// Codes that carry characters stay bound until the controller's close (or its next batch) empties
// them, so that the batch answers as soon as its keys are sent.
void SpareCodePool::set_aside() {
    std::vector<KeyCode> empty, idle;
    for (const SpareCode& spare : m_spares) {
        if (spare.shifted || held(spare.code)) continue;
        const bool carries = spare.keysym != NoSymbol || level(spare.code, true).keysym != NoSymbol;
        (carries ? idle : empty).push_back(spare.code);
    }
    std::erase_if(m_spares, [&](const SpareCode& spare) { return contains(empty, spare.code); });
    m_registry.give_back(empty);
    m_registry.set_idle(idle);
}

// Adds spare key codes, up to one for each character of the batch that the keyboard lacks: empty
// ones, and (while both levels are in use) those that other controllers offer with their
// characters, which the batch may type as they are.
void SpareCodePool::top_up() {
    if (m_spares.size() / 2 < m_foreign) {
        for (KeyCode code : m_registry.claim(m_map.spare_codes(), m_foreign - m_spares.size() / 2)) {
            m_spares.push_back(SpareCode{.code = code});
            m_spares.push_back(SpareCode{.code = code, .shifted = true});
        }
    }
    // With one level in use, a character left on a second level would come out of a key typed
    // with Shift.
    if (!m_two_levels || m_spares.size() / 2 >= m_foreign) return;
    for (const LentCode& lent : m_registry.take_offered(m_foreign - m_spares.size() / 2)) {
        m_spares.push_back(SpareCode{.code = lent.code, .keysym = lent.first});
        m_spares.push_back(SpareCode{.code = lent.code, .shifted = true, .keysym = lent.second});
    }
}

// When other controllers hold the codes it needs, set aside but not yet restored, it waits for
// them with the turn released: for one code at least while both levels are in use (top_up() takes
// more between rounds), else for as many as it needs.
void SpareCodePool::claim(BindingTurn& turn) {
    const Clock::time_point until = Clock::now() + return_deadline;
    const std::size_t enough = m_two_levels ? 1 : std::min(m_foreign, m_map.spare_codes().size());
    for (;;) {
        top_up();
        if (m_spares.size() / 2 >= enough) return;
        if (!m_registry.any_idle() || !m_registry.wait_for_return(turn, until)) return;
    }
}

} // namespace lumenfold::x11
