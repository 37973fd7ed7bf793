#pragma once

// Toasts kept in memory: each shown toast is recorded with its click handler, which a test runs
// as the user's click; closing a toast releases its handler, as the service's close report does.
// The service answers at once, or, while a test holds its answers, when the test says so.

#include "platform/os/toasts.hpp"

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumenfold::fake {

class FakeToasts final : public os::Toasts {
public:
    // Records the toast and answers at once, on the calling thread, unless answers are held.
    void show(const os::Toast& toast, std::function<void()> on_click, std::function<void(Status)> done) override;

    // Every later show fails with `text` (none: they succeed again).
    void set_failure(std::optional<std::string> text);
    // While held, calls are recorded but not answered, as by a service that does not answer.
    void hold_answers(bool hold);
    // Calls not answered yet.
    std::size_t held() const;
    // Answers the oldest held call with `outcome` (false when none is held).
    bool answer(Status outcome);

    // The toasts shown so far, in order (held ones included).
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
    bool m_holding = false;
    std::deque<std::function<void(Status)>> m_held;
    std::vector<os::Toast> m_shown;
    std::vector<std::function<void()>> m_clicks;
};

} // namespace lumenfold::fake
