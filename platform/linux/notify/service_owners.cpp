#include "platform/linux/notify/service_owners.hpp"

#include <utility>

namespace lumenfold::linux_notify {

void ServiceOwners::learn(std::string owner) {
    m_owners.push_back(std::move(owner));
    if (m_owners.size() > KEPT) m_owners.pop_front();
    m_learnt.fetch_add(1, std::memory_order_release);
}

std::optional<std::string> ServiceOwners::answered(std::uint64_t before) const {
    // Owner n (counted from 1) is m_owners[n - first]. The one learnt last when `before` was read
    // may have answered (none when `before` is 0), and so may each one learnt after it.
    const std::uint64_t learnt = m_learnt.load(std::memory_order_relaxed);
    const std::uint64_t first = learnt - m_owners.size() + 1;
    const std::uint64_t from = before == 0 ? 1 : before;
    if (learnt == 0 || from < first) return std::nullopt;
    const std::string* answering = nullptr;
    for (auto n = from; n <= learnt; ++n) {
        const std::string& owner = m_owners[n - first];
        if (owner.empty()) continue;
        if (answering != nullptr && *answering != owner) return std::nullopt;
        answering = &owner;
    }
    if (answering == nullptr || *answering != m_owners.back()) return std::nullopt;
    return *answering;
}

} // namespace lumenfold::linux_notify
