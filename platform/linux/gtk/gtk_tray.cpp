#include "platform/linux/gtk/gtk_tray.hpp"

#include "platform/linux/gtk/gobject_ptr.hpp"
#include "platform/linux/gtk/main_thread.hpp"
#include "platform/linux/gtk/pixbuf.hpp"

#include <map>

// GtkStatusIcon is deprecated in GTK 3, yet it is the one tray API here with a left click.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace lumenfold::gtk {
namespace {

constexpr const char* TRAY_GONE = "the tray has been removed";

struct TrayCore;

struct ItemData {
    TrayCore* tray = nullptr;
    std::string id;
    shell::MenuItemSpec::Kind kind = shell::MenuItemSpec::Kind::Item;
};

// The GTK side of a tray. Main thread only; deleted there.
struct TrayCore {
    GObjectPtr<GtkStatusIcon> icon;
    GObjectPtr<GtkMenu> menu;
    std::vector<std::unique_ptr<ItemData>> items;
    std::map<std::string, GtkCheckMenuItem*> checks;
    std::function<void(const std::string&)> on_menu;
    std::function<void(const shell::TrayIconEvent&)> on_icon;
    bool menu_on_left_click = false;
    std::string tooltip;
    // While the program sets a check itself, the "activate" that GTK emits for it is not a
    // user's choice.
    bool setting_check = false;

    ~TrayCore() {
        if (icon) {
            g_signal_handlers_disconnect_by_data(icon.get(), this);
            gtk_status_icon_set_visible(icon.get(), FALSE);
        }
        if (menu) gtk_widget_destroy(GTK_WIDGET(menu.get()));
    }
};

void delete_tray(TrayCore* core) {
    if (is_main_thread()) delete core;
    else post_to_main([core] { delete core; });
}

void popup(TrayCore* core, guint button, guint32 time) {
    gtk_menu_popup(core->menu.get(), nullptr, nullptr, gtk_status_icon_position_menu, core->icon.get(), button, time);
}

void on_activate(GtkStatusIcon*, gpointer data) {
    auto* core = static_cast<TrayCore*>(data);
    if (core->menu_on_left_click) popup(core, 1, gtk_get_current_event_time());
    if (core->on_icon)
        core->on_icon(shell::TrayIconEvent{shell::TrayIconEvent::Kind::Click, shell::TrayIconEvent::Button::Left,
                                           shell::TrayIconEvent::State::Up});
}

void on_popup_menu(GtkStatusIcon*, guint button, guint time, gpointer data) {
    auto* core = static_cast<TrayCore*>(data);
    popup(core, button, time);
    if (core->on_icon)
        core->on_icon(shell::TrayIconEvent{shell::TrayIconEvent::Kind::Click, shell::TrayIconEvent::Button::Right,
                                           shell::TrayIconEvent::State::Up});
}

void on_item_activate(GtkMenuItem* item, gpointer data) {
    auto* item_data = static_cast<ItemData*>(data);
    TrayCore* core = item_data->tray;
    if (item_data->kind == shell::MenuItemSpec::Kind::Check) {
        if (core->setting_check) return;
        // GTK has already flipped the check. The program owns the check state and sets it
        // itself after handling the choice, so undo GTK's flip first: a handler that decides
        // not to change anything must not leave a check that lies.
        auto* check = GTK_CHECK_MENU_ITEM(item);
        core->setting_check = true;
        gtk_check_menu_item_set_active(check, !gtk_check_menu_item_get_active(check));
        core->setting_check = false;
    }
    if (core->on_menu) core->on_menu(item_data->id);
}

GtkWidget* make_item(TrayCore* core, const shell::MenuItemSpec& layout) {
    if (layout.kind == shell::MenuItemSpec::Kind::Separator) return gtk_separator_menu_item_new();
    // Labels are shown as they are: no mnemonics, so "_" and "…" stay literal.
    GtkWidget* item = layout.kind == shell::MenuItemSpec::Kind::Check
                          ? gtk_check_menu_item_new_with_label(layout.text.c_str())
                          : gtk_menu_item_new_with_label(layout.text.c_str());
    gtk_widget_set_sensitive(item, layout.enabled ? TRUE : FALSE);
    if (layout.kind == shell::MenuItemSpec::Kind::Check) {
        auto* check = GTK_CHECK_MENU_ITEM(item);
        gtk_check_menu_item_set_active(check, layout.checked ? TRUE : FALSE);
        core->checks[layout.id] = check;
    }
    auto data = std::make_unique<ItemData>(ItemData{core, layout.id, layout.kind});
    g_signal_connect(item, "activate", G_CALLBACK(on_item_activate), data.get());
    core->items.push_back(std::move(data));
    return item;
}

class GtkCheckItem final : public shell::CheckItem {
public:
    GtkCheckItem(std::weak_ptr<TrayCore> core, std::string id) : m_core(std::move(core)), m_id(std::move(id)) {}

    Status set_checked(bool checked) override {
        return call_on_main([core = m_core, id = m_id, checked]() -> Status {
            auto tray = core.lock();
            if (!tray) return fail(TRAY_GONE);
            auto it = tray->checks.find(id);
            if (it == tray->checks.end()) return fail("no check item " + id);
            // A change of state makes GTK activate the item as a click would ("activate", then
            // "toggled"); the guard keeps on_menu from taking it for the user's choice.
            tray->setting_check = true;
            gtk_check_menu_item_set_active(it->second, checked ? TRUE : FALSE);
            tray->setting_check = false;
            return {};
        });
    }

    Result<bool> is_checked() override {
        return call_on_main([core = m_core, id = m_id]() -> Result<bool> {
            auto tray = core.lock();
            if (!tray) return fail(TRAY_GONE);
            auto it = tray->checks.find(id);
            if (it == tray->checks.end()) return fail("no check item " + id);
            return gtk_check_menu_item_get_active(it->second) != FALSE;
        });
    }

private:
    std::weak_ptr<TrayCore> m_core;
    std::string m_id;
};

class GtkTray final : public shell::Tray {
public:
    explicit GtkTray(std::shared_ptr<TrayCore> core) : m_core(std::move(core)) {}

    Status set_tooltip(const std::string& text) override {
        return call_on_main([core = m_core, text]() -> Status {
            core->tooltip = text;
            gtk_status_icon_set_tooltip_text(core->icon.get(), text.c_str());
            return {};
        });
    }

    Result<std::string> tooltip() override {
        return call_on_main([core = m_core]() -> Result<std::string> {
            return take_string(gtk_status_icon_get_tooltip_text(core->icon.get()));
        });
    }

    std::shared_ptr<shell::CheckItem> check_item(const std::string& id) override {
        auto found = call_on_main([core = m_core, id]() -> Result<bool> { return core->checks.contains(id); });
        if (!found || !*found) return nullptr;
        return std::make_shared<GtkCheckItem>(m_core, id);
    }

    const std::shared_ptr<TrayCore>& core() const { return m_core; }

private:
    std::shared_ptr<TrayCore> m_core;
};

} // namespace

Result<std::unique_ptr<shell::Tray>> build_gtk_tray(shell::TraySpec layout) {
    return call_on_main([&]() -> Result<std::unique_ptr<shell::Tray>> {
        auto pixbuf = LF_TRY_PREFIXED("the tray icon image cannot be used: ", pixbuf_from_rgba(layout.icon));
        std::shared_ptr<TrayCore> core(new TrayCore, delete_tray);
        core->on_menu = std::move(layout.on_menu);
        core->on_icon = std::move(layout.on_icon);
        core->menu_on_left_click = layout.menu_on_left_click;

        GtkWidget* menu = gtk_menu_new();
        core->menu = retain(GTK_MENU(menu));
        for (const auto& item : layout.menu) {
            GtkWidget* widget = make_item(core.get(), item);
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
            gtk_widget_show(widget);
        }

        core->icon = adopt(gtk_status_icon_new_from_pixbuf(pixbuf.get()));
        if (!core->icon) return fail("could not create the status icon");
        // No gtk_status_icon_set_name: on an icon that a tray host has already embedded it takes
        // the icon's window down and up again in the middle of a resize, and GTK complains
        // ("gdk_window_thaw_toplevel_updates: assertion ... failed") at every start. The name
        // only orders icons in some trays.
        gtk_status_icon_set_title(core->icon.get(), layout.id.c_str());
        core->tooltip = layout.tooltip;
        gtk_status_icon_set_tooltip_text(core->icon.get(), layout.tooltip.c_str());
        g_signal_connect(core->icon.get(), "activate", G_CALLBACK(on_activate), core.get());
        g_signal_connect(core->icon.get(), "popup-menu", G_CALLBACK(on_popup_menu), core.get());
        gtk_status_icon_set_visible(core->icon.get(), TRUE);
        return std::unique_ptr<shell::Tray>(std::make_unique<GtkTray>(std::move(core)));
    });
}

std::vector<TrayMenuRow> tray_menu_rows(shell::Tray& tray) {
    std::vector<TrayMenuRow> rows;
    auto& core = *static_cast<GtkTray&>(tray).core();
    GList* children = gtk_container_get_children(GTK_CONTAINER(core.menu.get()));
    for (GList* it = children; it != nullptr; it = it->next) {
        auto* widget = GTK_WIDGET(it->data);
        TrayMenuRow row;
        row.enabled = gtk_widget_get_sensitive(widget) != FALSE;
        if (GTK_IS_SEPARATOR_MENU_ITEM(widget)) {
            row.kind = shell::MenuItemSpec::Kind::Separator;
        } else {
            const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(widget));
            row.label = label != nullptr ? label : "";
            row.kind =
                GTK_IS_CHECK_MENU_ITEM(widget) ? shell::MenuItemSpec::Kind::Check : shell::MenuItemSpec::Kind::Item;
            if (GTK_IS_CHECK_MENU_ITEM(widget))
                row.checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget)) != FALSE;
        }
        rows.push_back(std::move(row));
    }
    g_list_free(children);
    // The ids are ours, not GTK's: every item but the separators was made in order.
    std::size_t item = 0;
    for (auto& row : rows)
        if (row.kind != shell::MenuItemSpec::Kind::Separator && item < core.items.size())
            row.id = core.items[item++]->id;
    return rows;
}

GtkStatusIcon* tray_status_icon(shell::Tray& tray) { return static_cast<GtkTray&>(tray).core()->icon.get(); }

GtkMenu* tray_menu(shell::Tray& tray) { return static_cast<GtkTray&>(tray).core()->menu.get(); }

} // namespace lumenfold::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
