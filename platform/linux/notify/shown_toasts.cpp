#include "platform/linux/notify/shown_toasts.hpp"

#include <algorithm>

namespace lumenfold::linux_notify {

std::optional<ShownToasts::Click> ShownToasts::answered(const std::string& service, std::uint32_t id, Click click) {
    const Key key{service, id};
    Early early;
    if (auto found = m_early.find(key); found != m_early.end()) {
        early = found->second;
        m_early.erase(found);
    }
    std::optional<Click> now;
    if (early.clicked) now = click;
    if (!early.closed && !departed(service)) m_shown[key] = std::move(click);
    unanswered();
    return now;
}

void ShownToasts::unanswered() {
    if (m_out > 0) --m_out;
    if (m_out == 0) m_early.clear();
}

std::optional<ShownToasts::Click> ShownToasts::clicked(const std::string& service, std::uint32_t id) {
    const Key key{service, id};
    // A copy: the click may show a window, and nothing it does may pull the entry away.
    if (auto shown = m_shown.find(key); shown != m_shown.end()) return shown->second;
    if (m_out > 0) early_report(key).clicked = true;
    return std::nullopt;
}

void ShownToasts::closed(const std::string& service, std::uint32_t id) {
    const Key key{service, id};
    if (m_shown.erase(key) == 0 && m_out > 0) early_report(key).closed = true;
}

void ShownToasts::left(const std::string& service) {
    std::erase_if(m_shown, [&](const auto& entry) { return entry.first.first == service; });
    std::erase_if(m_early, [&](const auto& entry) { return entry.first.first == service; });
    m_departed.push_back(service);
    if (m_departed.size() > DEPARTED_KEPT) m_departed.pop_front();
}

void ShownToasts::clear() {
    m_shown.clear();
    m_early.clear();
}

ShownToasts::Early& ShownToasts::early_report(const Key& key) {
    if (m_early.size() >= EARLY_SPARE + m_out && !m_early.contains(key)) m_early.erase(m_early.begin());
    return m_early[key];
}

bool ShownToasts::departed(const std::string& service) const {
    return std::find(m_departed.begin(), m_departed.end(), service) != m_departed.end();
}

} // namespace lumenfold::linux_notify
