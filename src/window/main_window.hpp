#pragma once

#include "platform/result.hpp"
#include "platform/shell/app.hpp"

#include <memory>
#include <optional>
#include <string>

namespace lumenfold::window {

inline constexpr const char* MAIN_LABEL = "main";
// The host picker's address: the own origin with the path "/index.html".
inline constexpr const char* PICKER_URL = "lumenfold://app/index.html";

// Builds window "main" on the host address, or on the host picker when none is given.
Result<std::shared_ptr<shell::Window>> build_main_window(shell::App& app, const std::optional<std::string>& host,
                                                         bool visible);
// Navigates window "main" to `url` and brings it forward, building it when it is gone.
Status open_in_main_window(shell::App& app, const std::string& url);
// Restores, shows and focuses window "main" if it exists; failures are ignored.
void show_main_window(shell::App& app);

} // namespace lumenfold::window
