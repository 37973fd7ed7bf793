#pragma once

#include "platform/shell/window.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lumenfold::gtk {

// The backend's windows by label, in the order they were made. Read from any thread.
class WindowRegistry {
public:
    // Adds a window; false when its label is taken.
    bool add(std::shared_ptr<shell::Window> window);
    // Removes the window with this label; answers true when no window is left afterwards.
    bool remove(const std::string& label);
    std::shared_ptr<shell::Window> find(const std::string& label) const;
    bool contains(const std::string& label) const;
    std::vector<std::shared_ptr<shell::Window>> all() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<shell::Window>> m_windows;
};

} // namespace lumenfold::gtk
