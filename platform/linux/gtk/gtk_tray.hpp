#pragma once

// The tray icon on GTK: a GtkStatusIcon with its menu. It gives a left click (activate), a
// right click that opens the menu, a tooltip and check items, which the status-notifier
// alternative does not.

#include "platform/result.hpp"
#include "platform/shell/tray.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

namespace lumenfold::gtk {

// Builds the tray on the main thread (waiting when called elsewhere).
Result<std::unique_ptr<shell::Tray>> build_gtk_tray(shell::TraySpec layout);

// For tests: the menu of a tray built here, as (id, label, kind, checked, sensitive) rows, and
// the GTK objects themselves. Main thread only.
struct TrayMenuRow {
    std::string id;
    std::string label;
    shell::MenuItemSpec::Kind kind = shell::MenuItemSpec::Kind::Item;
    bool checked = false;
    bool enabled = true;
};
std::vector<TrayMenuRow> tray_menu_rows(shell::Tray& tray);
GtkStatusIcon* tray_status_icon(shell::Tray& tray);
GtkMenu* tray_menu(shell::Tray& tray);

} // namespace lumenfold::gtk
