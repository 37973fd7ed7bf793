#include "platform/linux/x11/spare_code_registry.hpp"

#include <algorithm>

namespace lumenfold::x11 {

BindingTurn::BindingTurn(SpareCodeRegistry& registry, Take take) : m_registry(registry) {
    if (take == Take::Now) lock();
}

BindingTurn::~BindingTurn() {
    if (m_held) unlock();
}

void BindingTurn::lock() {
    std::unique_lock lock(m_registry.m_lock);
    m_registry.m_turn_free.wait(lock, [&] { return !m_registry.m_turn_taken; });
    m_registry.m_turn_taken = true;
    m_held = true;
}

void BindingTurn::unlock() {
    if (!m_held) return;
    {
        std::lock_guard lock(m_registry.m_lock);
        m_registry.m_turn_taken = false;
        m_held = false;
    }
    m_registry.m_turn_free.notify_one();
}

std::set<KeyCode> SpareCodeRegistry::borrowed() {
    std::lock_guard lock(m_lock);
    return m_claimed;
}

std::vector<KeyCode> SpareCodeRegistry::claim(const std::vector<KeyCode>& candidates, std::size_t count) {
    std::lock_guard lock(m_lock);
    std::set<KeyCode>& claimed = m_claimed;
    std::vector<KeyCode> got;
    for (KeyCode code : candidates) {
        if (got.size() == count) break;
        if (claimed.insert(code).second) got.push_back(code);
    }
    return got;
}

void SpareCodeRegistry::set_idle(const std::vector<KeyCode>& codes) {
    std::lock_guard lock(m_lock);
    m_idle.insert(codes.begin(), codes.end());
}

bool SpareCodeRegistry::any_idle() {
    std::lock_guard lock(m_lock);
    return !m_idle.empty();
}

void SpareCodeRegistry::offer(const std::vector<LentCode>& codes) {
    if (codes.empty()) return;
    {
        std::lock_guard lock(m_lock);
        std::vector<LentCode>& offered = m_offered;
        offered.insert(offered.end(), codes.begin(), codes.end());
        ++m_returns;
    }
    m_returned.notify_all();
}

std::vector<LentCode> SpareCodeRegistry::take_offered(std::size_t count) {
    std::lock_guard lock(m_lock);
    std::vector<LentCode>& offered = m_offered;
    std::vector<LentCode> taken;
    while (taken.size() < count && !offered.empty()) {
        taken.push_back(offered.back());
        offered.pop_back();
        m_idle.erase(taken.back().code);
    }
    return taken;
}

std::vector<KeyCode> SpareCodeRegistry::withdraw(const std::vector<KeyCode>& codes) {
    std::lock_guard lock(m_lock);
    std::vector<LentCode>& offered = m_offered;
    std::vector<KeyCode> kept;
    std::erase_if(offered, [&](const LentCode& lent) {
        if (std::find(codes.begin(), codes.end(), lent.code) == codes.end()) return false;
        kept.push_back(lent.code);
        return true;
    });
    return kept;
}

void SpareCodeRegistry::keys_sent(std::uint64_t controller, std::chrono::steady_clock::time_point read_by) {
    std::lock_guard lock(m_lock);
    m_unread[controller] = read_by;
}

void SpareCodeRegistry::keys_read(std::uint64_t controller) {
    std::lock_guard lock(m_lock);
    m_unread.erase(controller);
}

std::chrono::steady_clock::time_point SpareCodeRegistry::others_read_by(std::uint64_t controller) {
    std::lock_guard lock(m_lock);
    const auto now = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point latest{};
    auto& unread = m_unread;
    std::erase_if(unread, [&](const auto& entry) { return entry.second <= now; });
    for (const auto& [owner, read_by] : unread) {
        if (owner != controller) latest = std::max(latest, read_by);
    }
    return latest;
}

void SpareCodeRegistry::give_back(const std::vector<KeyCode>& codes) {
    if (codes.empty()) return;
    {
        std::lock_guard lock(m_lock);
        std::set<KeyCode>& claimed = m_claimed;
        std::set<KeyCode>& idle = m_idle;
        for (KeyCode code : codes) {
            claimed.erase(code);
            idle.erase(code);
        }
        ++m_returns;
    }
    m_returned.notify_all();
}

bool SpareCodeRegistry::wait_for_return(BindingTurn& turn, std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(m_lock);
    // Counted before the turn goes, so that codes given back by the next holder are not missed.
    const std::uint64_t before = m_returns;
    lock.unlock();
    turn.unlock();
    lock.lock();
    const bool returned = m_returned.wait_until(lock, until, [&] { return m_returns != before; });
    lock.unlock();
    turn.lock();
    return returned;
}

} // namespace lumenfold::x11
