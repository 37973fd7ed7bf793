#pragma once

// A screen system described by a table: each monitor with its mode, its primary flag and which of
// its answers fail. Captures paint each pixel from its desktop position, so a test can tell which
// rectangle was captured.

#include "platform/os/screens.hpp"

#include <optional>
#include <string>
#include <vector>

namespace lumenfold::device::testing {

struct TestMonitor {
    os::MonitorId id = 0;
    os::MonitorMode mode;
    std::optional<bool> primary = false; // none: the query fails
    bool mode_fails = false;
    bool mode_fails_after_capture = false;
};

class TestScreens : public os::ScreenSystem {
public:
    std::vector<TestMonitor> monitors;
    std::optional<std::string> list_error;
    std::optional<std::string> capture_error;
    std::vector<os::MonitorMode> captured; // every rectangle asked for

    Result<std::vector<os::MonitorId>> list() override {
        if (list_error) return fail(*list_error);
        std::vector<os::MonitorId> ids;
        for (const auto& m : monitors) ids.push_back(m.id);
        return ids;
    }
    Result<bool> is_primary(os::MonitorId id) override {
        const TestMonitor& m = find(id);
        if (!m.primary) return fail("primary query failed");
        return *m.primary;
    }
    Result<os::MonitorMode> mode(os::MonitorId id) override {
        const TestMonitor& m = find(id);
        if (m.mode_fails || (m.mode_fails_after_capture && captured_once(m))) return fail("mode unreadable");
        return m.mode;
    }
    Status capture(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height,
                   os::BgrxImage& into) override {
        if (capture_error) return fail(*capture_error);
        captured.push_back({x, y, width, height});
        into.reshape(width, height);
        for (std::uint32_t row = 0; row < height; ++row)
            for (std::uint32_t col = 0; col < width; ++col) {
                auto* px = &into.data[(std::size_t(row) * width + col) * 4];
                px[0] = std::uint8_t(x + col);
                px[1] = std::uint8_t(y + row);
                px[2] = 0x80;
                px[3] = 0;
            }
        return {};
    }

private:
    const TestMonitor& find(os::MonitorId id) const {
        for (const auto& m : monitors)
            if (m.id == id) return m;
        return monitors.front();
    }
    bool captured_once(const TestMonitor& m) const {
        for (const auto& r : captured)
            if (r.x == m.mode.x && r.y == m.mode.y) return true;
        return false;
    }
};

} // namespace lumenfold::device::testing
