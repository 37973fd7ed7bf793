#pragma once

#include "platform/os/screens.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumenfold::fake {

struct FakeMonitor {
    os::MonitorId id = 0;
    bool primary = false;
    os::MonitorMode mode;
    // When set, is_primary() / mode() of this monitor fail with the text.
    std::optional<std::string> primary_error;
    std::optional<std::string> mode_error;
};

// One captured rectangle, as capture() was asked for it.
struct CaptureRequest {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const CaptureRequest&, const CaptureRequest&) = default;
};

// The colour of one desktop pixel as B, G, R, X.
using PixelPattern = std::function<std::array<std::uint8_t, 4>(std::int32_t x, std::int32_t y)>;

// A desktop of configured monitors. Its pixels follow a pattern of desktop coordinates; the
// default one is {x & 0xff, y & 0xff, (x + y) & 0xff, 0}, so a test can tell from any pixel where
// it was captured. An id that is not configured fails with "the monitor is no longer connected".
// Thread-safe; the configuration may change between calls, as a real desktop's does.
class FakeScreenSystem : public os::ScreenSystem {
public:
    FakeScreenSystem() = default;
    explicit FakeScreenSystem(std::vector<FakeMonitor> monitors);

    Result<std::vector<os::MonitorId>> list() override;
    Result<bool> is_primary(os::MonitorId id) override;
    Result<os::MonitorMode> mode(os::MonitorId id) override;
    Status capture(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height,
                   os::BgrxImage& into) override;

    void set_monitors(std::vector<FakeMonitor> monitors);
    void fail_list(std::optional<std::string> text);
    void fail_capture(std::optional<std::string> text);
    void set_pattern(PixelPattern pattern);
    // Every pixel the same colour.
    void set_colour(std::array<std::uint8_t, 4> bgrx);

    std::vector<CaptureRequest> captures() const;
    int list_calls() const;

private:
    mutable std::mutex m_lock;
    std::vector<FakeMonitor> m_monitors;
    std::optional<std::string> m_list_error;
    std::optional<std::string> m_capture_error;
    PixelPattern m_pattern;
    std::vector<CaptureRequest> m_captures;
    int m_list_calls = 0;
};

} // namespace lumenfold::fake
