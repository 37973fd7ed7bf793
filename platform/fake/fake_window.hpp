#pragma once

// A window of the fake backend: it records every option and request, and lets a test play the
// user (close, minimise, focus) and the page (loads).

#include "platform/shell/window.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumenfold::fake {

class FakeBackend;

class FakeWindow final : public shell::Window {
public:
    FakeWindow(FakeBackend& backend, shell::WindowOptions options);

    std::string label() const override;
    Status navigate(const std::string& url) override;
    Status show() override;
    Status hide() override;
    Status unminimize() override;
    Status set_focus() override;
    // Asks the window's handler first (CloseRequested); unless prevented the window is destroyed.
    Status close() override;
    Result<bool> is_visible() override;
    Result<std::string> url() override;
    Status eval(const std::string& script) override;
    // Recorded apart from the evals, and failing as they do; a fake page has one document.
    Status deliver_event(const std::string& document, std::uint32_t handler, const std::string& message) override;
    Status set_position_physical(std::int32_t x, std::int32_t y) override;
    Result<std::optional<shell::Monitor>> primary_monitor() override;
    Result<shell::Size> inner_size() override;
    Result<std::string> title() override;
    void on_event(std::function<void(const shell::WindowEvent&)> handler) override;

    // What the window was built with.
    const shell::WindowOptions& options() const { return m_options; }
    bool visible() const;
    bool focused() const;
    bool minimized() const;
    bool destroyed() const;
    std::string current_url() const;
    std::vector<std::string> evals() const;
    struct Delivery {
        std::uint32_t handler;
        std::string message;
        bool operator==(const Delivery&) const = default;
    };
    std::vector<Delivery> deliveries() const;
    std::vector<std::string> navigations() const;
    std::optional<std::pair<std::int32_t, std::int32_t>> position() const;
    std::size_t show_count() const;

    // The user's side.
    void minimize();
    // The user clicks the close button: the same road as close().
    void user_close();
    // Sends an event other than CloseRequested to the handler (Focused, Moved, ...).
    void send_event(shell::WindowEvent::Kind kind);
    // The page moves to another address by itself (a link, a redirect): no navigate() call.
    void page_navigated(const std::string& url);

    // Failures: eval() answers `text` while set; every other request answers `text` while the
    // general failure is set.
    void set_eval_failure(std::optional<std::string> text);
    void set_failure(std::optional<std::string> text);
    void set_primary_monitor(std::optional<shell::Monitor> monitor);

private:
    Status check_usable() const; // caller holds the lock
    void destroy();

    FakeBackend& m_backend;
    const shell::WindowOptions m_options;
    mutable std::mutex m_mutex;
    bool m_visible;
    bool m_focused;
    bool m_minimized = false;
    bool m_destroyed = false;
    std::string m_url;
    std::vector<std::string> m_evals;
    std::vector<Delivery> m_deliveries;
    std::vector<std::string> m_navigations;
    std::optional<std::pair<std::int32_t, std::int32_t>> m_position;
    std::size_t m_shows = 0;
    std::optional<std::string> m_eval_failure;
    std::optional<std::string> m_failure;
    std::optional<shell::Monitor> m_monitor = shell::Monitor{0, 0, 1920, 1080, 1.0};
    std::function<void(const shell::WindowEvent&)> m_handler;
};

} // namespace lumenfold::fake
