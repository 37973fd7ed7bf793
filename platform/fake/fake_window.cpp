#include "platform/fake/fake_window.hpp"

#include "platform/fake/fake_backend.hpp"

#include <memory>

namespace lumenfold::fake {

FakeWindow::FakeWindow(FakeBackend& backend, shell::WindowOptions options)
    : m_backend(backend), m_options(std::move(options)), m_visible(m_options.visible),
      m_focused(m_options.visible && m_options.focus), m_url(m_options.url) {}

Status FakeWindow::check_usable() const {
    if (m_destroyed) return fail("the window `" + m_options.label + "` is closed");
    if (m_failure) return fail(*m_failure);
    return {};
}

std::string FakeWindow::label() const { return m_options.label; }

Status FakeWindow::navigate(const std::string& url) {
    {
        std::lock_guard lock(m_mutex);
        LF_TRY(check_usable());
        m_url = url;
        m_navigations.push_back(url);
    }
    m_backend.page_replaced(m_options.label);
    return {};
}

Status FakeWindow::show() {
    std::lock_guard lock(m_mutex);
    LF_TRY(check_usable());
    m_visible = true;
    ++m_shows;
    if (m_options.focus) m_focused = true;
    return {};
}

Status FakeWindow::hide() {
    std::lock_guard lock(m_mutex);
    LF_TRY(check_usable());
    m_visible = false;
    m_focused = false;
    return {};
}

Status FakeWindow::unminimize() {
    std::lock_guard lock(m_mutex);
    LF_TRY(check_usable());
    m_minimized = false;
    return {};
}

Status FakeWindow::set_focus() {
    std::lock_guard lock(m_mutex);
    LF_TRY(check_usable());
    m_focused = true;
    return {};
}

Status FakeWindow::close() {
    std::function<void(const shell::WindowEvent&)> handler;
    {
        std::lock_guard lock(m_mutex);
        LF_TRY(check_usable());
        handler = m_handler;
    }
    bool prevented = false;
    if (handler)
        handler(shell::WindowEvent{shell::WindowEvent::Kind::CloseRequested, [&prevented] { prevented = true; }});
    if (!prevented) destroy();
    return {};
}

void FakeWindow::destroy() {
    std::function<void(const shell::WindowEvent&)> handler;
    {
        std::lock_guard lock(m_mutex);
        if (m_destroyed) return;
        m_destroyed = true;
        m_visible = false;
        m_focused = false;
        handler = m_handler;
    }
    if (handler) handler(shell::WindowEvent{shell::WindowEvent::Kind::Destroyed, {}});
    m_backend.window_destroyed(m_options.label);
}

Result<bool> FakeWindow::is_visible() {
    std::lock_guard lock(m_mutex);
    LF_TRY(check_usable());
    return m_visible;
}

Result<std::string> FakeWindow::url() {
    std::lock_guard lock(m_mutex);
    LF_TRY(check_usable());
    return m_url;
}

Status FakeWindow::eval(const std::string& script) {
    std::lock_guard lock(m_mutex);
    LF_TRY(check_usable());
    if (m_eval_failure) return fail(*m_eval_failure);
    m_evals.push_back(script);
    return {};
}

Status FakeWindow::deliver_event(const std::string&, std::uint32_t handler, const std::string& message) {
    std::lock_guard lock(m_mutex);
    LF_TRY(check_usable());
    if (m_eval_failure) return fail(*m_eval_failure);
    m_deliveries.push_back({handler, message});
    return {};
}

Status FakeWindow::set_position_physical(std::int32_t x, std::int32_t y) {
    std::lock_guard lock(m_mutex);
    LF_TRY(check_usable());
    m_position = {x, y};
    return {};
}

Result<std::optional<shell::Monitor>> FakeWindow::primary_monitor() {
    std::lock_guard lock(m_mutex);
    LF_TRY(check_usable());
    return m_monitor;
}

Result<shell::Size> FakeWindow::inner_size() {
    std::lock_guard lock(m_mutex);
    LF_TRY(check_usable());
    return m_options.inner_size;
}

Result<std::string> FakeWindow::title() {
    std::lock_guard lock(m_mutex);
    LF_TRY(check_usable());
    return m_options.title;
}

void FakeWindow::on_event(std::function<void(const shell::WindowEvent&)> handler) {
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

bool FakeWindow::visible() const {
    std::lock_guard lock(m_mutex);
    return m_visible;
}
bool FakeWindow::focused() const {
    std::lock_guard lock(m_mutex);
    return m_focused;
}
bool FakeWindow::minimized() const {
    std::lock_guard lock(m_mutex);
    return m_minimized;
}
bool FakeWindow::destroyed() const {
    std::lock_guard lock(m_mutex);
    return m_destroyed;
}
std::string FakeWindow::current_url() const {
    std::lock_guard lock(m_mutex);
    return m_url;
}
std::vector<std::string> FakeWindow::evals() const {
    std::lock_guard lock(m_mutex);
    return m_evals;
}
std::vector<FakeWindow::Delivery> FakeWindow::deliveries() const {
    std::lock_guard lock(m_mutex);
    return m_deliveries;
}
std::vector<std::string> FakeWindow::navigations() const {
    std::lock_guard lock(m_mutex);
    return m_navigations;
}
std::optional<std::pair<std::int32_t, std::int32_t>> FakeWindow::position() const {
    std::lock_guard lock(m_mutex);
    return m_position;
}
std::size_t FakeWindow::show_count() const {
    std::lock_guard lock(m_mutex);
    return m_shows;
}

void FakeWindow::minimize() {
    std::lock_guard lock(m_mutex);
    m_minimized = true;
    m_focused = false;
}

void FakeWindow::user_close() { (void)close(); }

void FakeWindow::send_event(shell::WindowEvent::Kind kind) {
    std::function<void(const shell::WindowEvent&)> handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_handler;
    }
    if (handler) handler(shell::WindowEvent{kind, {}});
}

void FakeWindow::page_navigated(const std::string& url) {
    {
        std::lock_guard lock(m_mutex);
        m_url = url;
    }
    m_backend.page_replaced(m_options.label);
}

void FakeWindow::set_eval_failure(std::optional<std::string> text) {
    std::lock_guard lock(m_mutex);
    m_eval_failure = std::move(text);
}

void FakeWindow::set_failure(std::optional<std::string> text) {
    std::lock_guard lock(m_mutex);
    m_failure = std::move(text);
}

void FakeWindow::set_primary_monitor(std::optional<shell::Monitor> monitor) {
    std::lock_guard lock(m_mutex);
    m_monitor = monitor;
}

} // namespace lumenfold::fake
