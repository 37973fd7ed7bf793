#pragma once

#include "platform/shell/context.hpp"

#include <string>
#include <string_view>

namespace lumenfold::bridge {

inline constexpr std::string_view BRIDGE_PLACEHOLDER = "__LUMENFOLD_BRIDGE__";

// {"platform":…,"version":…}, compact, in that order. The platform is the backend's: the host's
// web app offers Windows voice typing only where it is "windows".
std::string bridge_payload(std::string_view platform, std::string_view version);

// The bridge script with every placeholder replaced by the payload.
std::string bridge_script(std::string_view script, std::string_view payload);

} // namespace lumenfold::bridge
