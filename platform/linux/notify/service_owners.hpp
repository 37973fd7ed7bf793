#pragma once

// Who has owned the notification service's name, as the main context learnt it: the answer to one
// GetNameOwner call, then each NameOwnerChanged. Both arrive on the session connection in the
// order the bus sent them, ahead of any Notify answer that came after them, so a toast whose claim
// is handled there can be filed under the service that answered it without asking the bus again.

#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace lumenfold::linux_notify {

class ServiceOwners {
public:
    // Main context: the name's owner from now on ("" when nobody owns it).
    void learn(std::string owner);

    // Any thread: how many owners have been learnt so far. A toast reads it before its Notify call
    // goes out.
    std::uint64_t learnt() const { return m_learnt.load(std::memory_order_acquire); }

    // Main context, once the Notify call sent after `learnt()` gave `before` has been answered: the
    // service that answered it, while it still owns the name. Nothing when the name changed hands
    // meanwhile so that more than one service may have answered, or when the one that did has left
    // since (it reports nothing more on its toasts).
    std::optional<std::string> answered(std::uint64_t before) const;

private:
    static constexpr std::size_t KEPT = 16;
    std::deque<std::string> m_owners; // the last owners learnt, oldest first
    std::atomic<std::uint64_t> m_learnt{0};
};

} // namespace lumenfold::linux_notify
