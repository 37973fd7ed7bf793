#pragma once

// The page command device_action: the road from the host's page to one action on this computer.

#include "platform/result.hpp"
#include "platform/shell/answer.hpp"
#include "platform/shell/app.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace lumenfold::device {

inline constexpr const char* CONTROL_OFF = "Control of this computer is switched off";

// Runs one device action for the page, in this order: refuses it while control is off; cleans
// the requester; logs the summary; stamps the start of the last action; shows the banner; runs
// the action on the blocking pool; answers through `respond` with its value or its failure text
// unchanged. Returns at once after handing the action to the pool, so the calling task never
// waits on it.
void device_action(shell::App& app, std::string action, nlohmann::json args, std::string requester,
                   std::function<void(Result<shell::Answer>)> respond);

// When the last device action of `app` began, nothing before the first; what the banner's
// watchdog measures its idle time from. The device state must be registered.
std::optional<std::chrono::steady_clock::time_point> last_action_began(shell::App& app);

} // namespace lumenfold::device
