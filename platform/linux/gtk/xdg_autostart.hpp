#pragma once

// Start at login through an XDG autostart entry, "<name>.desktop": the all-users folder
// (/etc/xdg/autostart) when this process may write there, otherwise the user's
// ($XDG_CONFIG_HOME/autostart). A user entry with Hidden=true hides the all-users one, which is
// how a user who cannot remove that one turns it off.

#include "platform/result.hpp"
#include "platform/shell/backend.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lumenfold::gtk {

struct AutostartDirs {
    std::filesystem::path system; // all users
    std::filesystem::path user;
};

// The folders now for the entry `name`: $<NAME>_AUTOSTART_SYSTEM_DIR (a hook for tests, which
// must not write to /etc) or /etc/xdg/autostart; $XDG_CONFIG_HOME/autostart or ~/.config/autostart.
AutostartDirs autostart_dirs(std::string_view name);

// The entry's file: <name>.desktop.
std::string autostart_file(std::string_view name);

// One argument of an Exec line, quoted as the Desktop Entry rules ask when it holds a reserved
// character, with "%" doubled (it starts field codes).
std::string quote_exec_argument(std::string_view argument);
// The entry's text for the program at `program` started with `settings.args`.
std::string desktop_entry_text(const shell::AutostartSettings& settings, const std::filesystem::path& program);

// An Autostart on XDG autostart entries; with `dirs` unset, the folders of autostart_dirs() at
// each call. Without its own path, the program is named <name in lower case>.
std::unique_ptr<shell::Autostart> make_xdg_autostart(shell::AutostartSettings settings,
                                                     std::optional<AutostartDirs> dirs = std::nullopt);

} // namespace lumenfold::gtk
