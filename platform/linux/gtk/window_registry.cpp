/*
 * Keeps the backend's windows in one vector in creation order, with at most one window per label.
 * A single mutex guards every method, and lookups scan the vector linearly by label.
 */
#include "platform/linux/gtk/window_registry.hpp"

#include <algorithm>

namespace lumenfold::gtk {

bool WindowRegistry::add(std::shared_ptr<shell::Window> window) {
    std::lock_guard lock(m_mutex);
    const auto label = window->label();
    // A second window with a label already present is turned away and not stored.
    if (std::ranges::any_of(m_windows, [&](const auto& w) { return w->label() == label; })) return false;
    m_windows.push_back(std::move(window));
    return true;
}

bool WindowRegistry::remove(const std::string& label) {
    std::shared_ptr<shell::Window> removed; // released after the lock
    std::lock_guard lock(m_mutex);
    auto it = std::ranges::find_if(m_windows, [&](const auto& w) { return w->label() == label; });
    if (it == m_windows.end()) return false;
    removed = std::move(*it);
    m_windows.erase(it);
    // False also means the label was not found, so false alone does not tell "not found" from
    // "others remain".
    return m_windows.empty();
}

std::shared_ptr<shell::Window> WindowRegistry::find(const std::string& label) const {
    std::lock_guard lock(m_mutex);
    auto it = std::ranges::find_if(m_windows, [&](const auto& w) { return w->label() == label; });
    return it == m_windows.end() ? nullptr : *it;
}

// Goes through find, so the lock is taken once and the pointer copy is dropped at once.
bool WindowRegistry::contains(const std::string& label) const { return find(label) != nullptr; }

std::vector<std::shared_ptr<shell::Window>> WindowRegistry::all() const {
    std::lock_guard lock(m_mutex);
    // Returns a copy, so callers iterate without the lock; windows removed afterwards stay alive
    // through the copied pointers.
    return m_windows;
}

} // namespace lumenfold::gtk
