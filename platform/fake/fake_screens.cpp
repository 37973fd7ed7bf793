#include "platform/fake/fake_screens.hpp"

namespace lumenfold::fake {

namespace {

std::array<std::uint8_t, 4> coordinate_pattern(std::int32_t x, std::int32_t y) {
    return {std::uint8_t(x & 0xff), std::uint8_t(y & 0xff), std::uint8_t((x + y) & 0xff), 0};
}

const std::string no_monitor = "the monitor is no longer connected";

} // namespace

FakeScreenSystem::FakeScreenSystem(std::vector<FakeMonitor> monitors) : m_monitors(std::move(monitors)) {}

Result<std::vector<os::MonitorId>> FakeScreenSystem::list() {
    std::lock_guard lock(m_lock);
    ++m_list_calls;
    if (m_list_error) return fail(*m_list_error);
    std::vector<os::MonitorId> ids;
    for (const FakeMonitor& monitor : m_monitors) ids.push_back(monitor.id);
    return ids;
}

Result<bool> FakeScreenSystem::is_primary(os::MonitorId id) {
    std::lock_guard lock(m_lock);
    for (const FakeMonitor& monitor : m_monitors) {
        if (monitor.id != id) continue;
        if (monitor.primary_error) return fail(*monitor.primary_error);
        return monitor.primary;
    }
    return fail(no_monitor);
}

Result<os::MonitorMode> FakeScreenSystem::mode(os::MonitorId id) {
    std::lock_guard lock(m_lock);
    for (const FakeMonitor& monitor : m_monitors) {
        if (monitor.id != id) continue;
        if (monitor.mode_error) return fail(*monitor.mode_error);
        return monitor.mode;
    }
    return fail(no_monitor);
}

Status FakeScreenSystem::capture(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height,
                                 os::BgrxImage& into) {
    PixelPattern pattern;
    {
        std::lock_guard lock(m_lock);
        m_captures.push_back({x, y, width, height});
        if (m_capture_error) return fail(*m_capture_error);
        pattern = m_pattern ? m_pattern : PixelPattern(coordinate_pattern);
    }
    into.reshape(width, height);
    std::uint8_t* out = into.data.data();
    for (std::uint32_t row = 0; row < height; ++row) {
        for (std::uint32_t column = 0; column < width; ++column) {
            const auto pixel = pattern(std::int32_t(std::int64_t(x) + column), std::int32_t(std::int64_t(y) + row));
            out[0] = pixel[0];
            out[1] = pixel[1];
            out[2] = pixel[2];
            out[3] = pixel[3];
            out += 4;
        }
    }
    return {};
}

void FakeScreenSystem::set_monitors(std::vector<FakeMonitor> monitors) {
    std::lock_guard lock(m_lock);
    m_monitors = std::move(monitors);
}

void FakeScreenSystem::fail_list(std::optional<std::string> text) {
    std::lock_guard lock(m_lock);
    m_list_error = std::move(text);
}

void FakeScreenSystem::fail_capture(std::optional<std::string> text) {
    std::lock_guard lock(m_lock);
    m_capture_error = std::move(text);
}

void FakeScreenSystem::set_pattern(PixelPattern pattern) {
    std::lock_guard lock(m_lock);
    m_pattern = std::move(pattern);
}

void FakeScreenSystem::set_colour(std::array<std::uint8_t, 4> bgrx) {
    set_pattern([bgrx](std::int32_t, std::int32_t) { return bgrx; });
}

std::vector<CaptureRequest> FakeScreenSystem::captures() const {
    std::lock_guard lock(m_lock);
    return m_captures;
}

int FakeScreenSystem::list_calls() const {
    std::lock_guard lock(m_lock);
    return m_list_calls;
}

} // namespace lumenfold::fake
