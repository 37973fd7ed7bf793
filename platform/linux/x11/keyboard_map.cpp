#include "platform/linux/x11/keyboard_map.hpp"

#include "platform/linux/x11/keysyms.hpp"

#include <algorithm>

namespace lumenfold::x11 {

KeyboardMap KeyboardMap::read(Display* display, const std::set<KeyCode>& borrowed) {
    KeyboardMap map;
    int min_code = 0;
    int max_code = 0;
    XDisplayKeycodes(display, &min_code, &max_code);
    int per_code = 0;
    KeySym* syms = XGetKeyboardMapping(display, KeyCode(min_code), max_code - min_code + 1, &per_code);
    if (!syms) return map;
    // Unshifted levels first, so a keysym found on both levels of different keys is typed
    // without Shift.
    for (int level = 0; level < std::min(per_code, 2); ++level) {
        for (int code = min_code; code <= max_code; ++code) {
            if (borrowed.contains(KeyCode(code))) continue;
            const KeySym sym = syms[(code - min_code) * per_code + level];
            if (sym != NoSymbol) map.m_strokes.try_emplace(canonical_keysym(sym), KeyStroke{KeyCode(code), level == 1});
        }
    }
    for (int code = min_code; code <= max_code; ++code) {
        const KeySym* row = syms + (code - min_code) * per_code;
        const bool empty = std::all_of(row, row + per_code, [](KeySym s) { return s == NoSymbol; });
        if (empty || borrowed.contains(KeyCode(code))) map.m_spare.push_back(KeyCode(code));
    }
    XFree(syms);
    return map;
}

std::optional<KeyStroke> KeyboardMap::find(KeySym keysym) const {
    const auto it = m_strokes.find(canonical_keysym(keysym));
    if (it == m_strokes.end()) return std::nullopt;
    return it->second;
}

SpareCodeRegistry& SpareCodeRegistry::instance() {
    static SpareCodeRegistry registry;
    return registry;
}

std::set<KeyCode> SpareCodeRegistry::borrowed(const std::string& server) {
    std::lock_guard lock(m_lock);
    return m_claimed[server];
}

std::vector<KeyCode> SpareCodeRegistry::claim(const std::string& server, const std::vector<KeyCode>& candidates,
                                              std::size_t count) {
    std::lock_guard lock(m_lock);
    std::set<KeyCode>& claimed = m_claimed[server];
    std::vector<KeyCode> got;
    for (KeyCode code : candidates) {
        if (got.size() == count) break;
        if (claimed.insert(code).second) got.push_back(code);
    }
    return got;
}

void SpareCodeRegistry::set_idle(const std::string& server, const std::vector<KeyCode>& codes) {
    std::lock_guard lock(m_lock);
    m_idle[server].insert(codes.begin(), codes.end());
}

bool SpareCodeRegistry::any_idle(const std::string& server) {
    std::lock_guard lock(m_lock);
    const auto it = m_idle.find(server);
    return it != m_idle.end() && !it->second.empty();
}

void SpareCodeRegistry::offer(const std::string& server, const std::vector<LentCode>& codes) {
    if (codes.empty()) return;
    {
        std::lock_guard lock(m_lock);
        std::vector<LentCode>& offered = m_offered[server];
        offered.insert(offered.end(), codes.begin(), codes.end());
        ++m_returns;
    }
    m_returned.notify_all();
}

std::vector<LentCode> SpareCodeRegistry::take_offered(const std::string& server, std::size_t count) {
    std::lock_guard lock(m_lock);
    std::vector<LentCode>& offered = m_offered[server];
    std::vector<LentCode> taken;
    while (taken.size() < count && !offered.empty()) {
        taken.push_back(offered.back());
        offered.pop_back();
        m_idle[server].erase(taken.back().code);
    }
    return taken;
}

std::vector<KeyCode> SpareCodeRegistry::withdraw(const std::string& server, const std::vector<KeyCode>& codes) {
    std::lock_guard lock(m_lock);
    std::vector<LentCode>& offered = m_offered[server];
    std::vector<KeyCode> kept;
    std::erase_if(offered, [&](const LentCode& lent) {
        if (std::find(codes.begin(), codes.end(), lent.code) == codes.end()) return false;
        kept.push_back(lent.code);
        return true;
    });
    return kept;
}

void SpareCodeRegistry::keys_sent(const std::string& server, std::uint64_t controller,
                                  std::chrono::steady_clock::time_point read_by) {
    std::lock_guard lock(m_lock);
    m_unread[server][controller] = read_by;
}

void SpareCodeRegistry::keys_read(const std::string& server, std::uint64_t controller) {
    std::lock_guard lock(m_lock);
    if (const auto it = m_unread.find(server); it != m_unread.end()) it->second.erase(controller);
}

std::chrono::steady_clock::time_point SpareCodeRegistry::others_read_by(const std::string& server,
                                                                        std::uint64_t controller) {
    std::lock_guard lock(m_lock);
    const auto now = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point latest{};
    auto& unread = m_unread[server];
    std::erase_if(unread, [&](const auto& entry) { return entry.second <= now; });
    for (const auto& [owner, read_by] : unread) {
        if (owner != controller) latest = std::max(latest, read_by);
    }
    return latest;
}

void SpareCodeRegistry::give_back(const std::string& server, const std::vector<KeyCode>& codes) {
    if (codes.empty()) return;
    {
        std::lock_guard lock(m_lock);
        std::set<KeyCode>& claimed = m_claimed[server];
        std::set<KeyCode>& idle = m_idle[server];
        for (KeyCode code : codes) {
            claimed.erase(code);
            idle.erase(code);
        }
        ++m_returns;
    }
    m_returned.notify_all();
}

bool SpareCodeRegistry::wait_for_return(std::unique_lock<std::mutex>& turn,
                                        std::chrono::steady_clock::time_point until) {
    const auto returns = [&] {
        std::lock_guard lock(m_lock);
        return m_returns;
    };
    const std::uint64_t before = returns();
    return m_returned.wait_until(turn, until, [&] { return returns() != before; });
}

} // namespace lumenfold::x11
