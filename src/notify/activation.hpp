#pragma once

#include "platform/shell/app.hpp"

#include <mutex>
#include <optional>
#include <string>

namespace lumenfold::notify {

// What the first click on a toast has to do: bring the window forward, and navigate to `path`
// when the note kept one.
struct Activation {
    std::optional<std::string> path;
};

// What one toast's click still has to do. Only the first click acts; after it the slot is used
// for good.
class ActivationSlot {
public:
    explicit ActivationSlot(std::optional<std::string> path) : m_path(std::move(path)) {}

    // The first call answers the activation and leaves the slot used; every later call answers
    // nothing. The caller acts on the answer once the lock is gone.
    std::optional<Activation> take() {
        std::lock_guard lock(m_mutex);
        if (m_used) return std::nullopt;
        m_used = true;
        return Activation{std::move(m_path)};
    }

private:
    std::mutex m_mutex;
    bool m_used = false;
    std::optional<std::string> m_path;
};

// A click on the toast: the first one brings window "main" forward and, when the note kept a
// path, hands it to the page's `window.lumenfoldDesktopNavigate`; later ones do nothing.
void on_toast_activated(shell::App& app, ActivationSlot& slot);

// The script that calls the page's navigation hook with `path`, when the page defines it.
std::string navigate_script(const std::string& path);

} // namespace lumenfold::notify
