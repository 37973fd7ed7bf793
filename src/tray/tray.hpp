#pragma once

// The tray icon with its menu, and the tooltip that tells how many things wait for the user and
// whether Claude may control this computer.

#include "platform/result.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/tray.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace lumenfold::tray {

inline constexpr const char* TRAY_ID = "lumenfold";
inline constexpr const char* TRAY_LOG_TARGET = "lumenfold_lib::tray";

// Managed state of the application, there with or without a tray: the last count that a page
// set with set_badge; never saved.
struct Badge {
    std::atomic<std::uint32_t> BADGE_COUNT{0};
};

// The application's Badge, made on first use.
inline Badge& badge_of(shell::App& app) { return app.get_or_make_state<Badge>(); }

// Managed state, registered only when the tray was built.
struct TrayState {
    std::shared_ptr<shell::Tray> tray;
    std::shared_ptr<shell::CheckItem> control; // the menu's "control" check item
};

// The seven menu entries in their order, with the given check states.
std::vector<shell::MenuItemSpec> tray_menu(bool control_on, bool login_on);

// Decodes a PNG file into the tray's RGBA picture.
Result<shell::RgbaImage> decode_tray_icon(std::span<const std::uint8_t> png);

// Builds the tray with the built-in icon and registers TrayState, and device::ControlShown with
// on_control_switched; answers the first error.
Status build_tray(shell::App& app);
// The same with another icon file: a picture that does not decode ends the build with its error.
Status build_tray_with_icon(shell::App& app, std::span<const std::uint8_t> png);

// "Lumenfold", with ": N waiting for you" for a count above 0 and
// " (Claude may control this computer)" while control is on.
std::string tray_tooltip_text(std::uint32_t count, bool control_on);

// Sets the tooltip for `count` and the current control setting; a failure is ignored.
void refresh_tray_tooltip(TrayState& state, shell::App& app, std::uint32_t count);

// What a switch of control changes in the tray: the check item and the tooltip, which shows the
// last count. Nothing without a tray.
void on_control_switched(shell::App& app, bool on);

// The page command: stores the count, refreshes the tooltip when there is a tray, answers null.
Result<shell::Json> set_badge(shell::App& app, std::uint32_t count);

// The menu handler; `login` is the menu's "Start at login" check item (may be null).
void on_tray_menu_event(shell::App& app, const std::string& id, shell::CheckItem* login);
// The same, finding the "Start at login" item through TrayState.
void on_tray_menu_event(shell::App& app, const std::string& id);

// The icon handler: a released left click brings the main window forward.
void on_tray_icon_event(shell::App& app, const shell::TrayIconEvent& event);

} // namespace lumenfold::tray
