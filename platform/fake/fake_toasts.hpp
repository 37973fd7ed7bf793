#pragma once

// Toasts kept in memory: each shown toast is recorded with its click handler, which a test runs
// as the user's click; closing a toast releases its handler, as the service's close report does.

#include "platform/os/toasts.hpp"

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumenfold::fake {

class FakeToasts final : public os::Toasts {
public:
    Status show(const os::Toast& toast, std::function<void()> on_click) override;

    // Every later show fails with `text` (none: they succeed again).
    void set_failure(std::optional<std::string> text);
    // The toasts shown so far, in order.
    std::vector<os::Toast> shown() const;
    // Runs toast `index`'s click handler (false when it is unknown or closed).
    bool click(std::size_t index);
    // Closes toast `index`, releasing its handler.
    void close(std::size_t index);
    // Toasts whose handler is still held.
    std::size_t open_count() const;

private:
    mutable std::mutex m_mutex;
    std::optional<std::string> m_failure;
    std::vector<os::Toast> m_shown;
    std::vector<std::function<void()>> m_clicks;
};

} // namespace lumenfold::fake
