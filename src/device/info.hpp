#pragma once

// The device description that the host's page asks for while control is on.

#include "platform/os/screens.hpp"
#include "platform/result.hpp"
#include "platform/shell/app.hpp"
#include "src/device/device.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumenfold::device {

// One screen as the description lists it, before it is numbered.
struct ScreenInfo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool primary = false;
    friend bool operator==(const ScreenInfo&, const ScreenInfo&) = default;
};

// The screens in the screen order, or an empty list when the listing fails or one screen's size
// cannot be read.
std::vector<ScreenInfo> describe_screens(os::ScreenSystem& screens);

// The description: "capabilities", "id", "name", "platform" (the backend's name for it) and the
// numbered "screens", members in byte order of their keys.
shell::Json device_description(const Saved& saved, const std::vector<ScreenInfo>& screens, std::string_view platform);

// The page command: null while control is off, else the description. Never fails.
Result<shell::Json> device_info(shell::App& app);

} // namespace lumenfold::device
