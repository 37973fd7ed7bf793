#include "src/tray/tray.hpp"

#include "icons/icons.hpp"
#include "platform/image/png.hpp"
#include "src/device/control.hpp"
#include "src/device/device.hpp"
#include "src/window/main_window.hpp"
#include "src/window/quitting.hpp"

namespace lumenfold::tray {
namespace {

using shell::MenuItemSpec;

constexpr const char* PRODUCT_NAME = "Lumenfold";
constexpr const char* CONTROL_SUFFIX = " (Claude may control this computer)";

bool control_enabled(shell::App& app) {
    auto* device = app.try_get_state<device::Device>();
    return device && device->enabled();
}

// On, or off when the feature is missing or its query fails.
bool login_enabled(shell::App& app) {
    shell::Autostart* autostart = app.autostart();
    if (!autostart) return false;
    auto enabled = autostart->is_enabled();
    return enabled && *enabled;
}

MenuItemSpec item(const char* id, const char* text) { return {MenuItemSpec::Kind::Item, id, text, false, true}; }
MenuItemSpec check(const char* id, const char* text, bool on) {
    return {MenuItemSpec::Kind::Check, id, text, on, true};
}
MenuItemSpec separator() { return {MenuItemSpec::Kind::Separator, "", "", false, true}; }

void toggle_login(shell::App& app, shell::CheckItem* login) {
    shell::Autostart* autostart = app.autostart();
    Status changed = fail("start at login is not available");
    if (autostart) {
        auto enabled = autostart->is_enabled();
        changed = (enabled && *enabled) ? autostart->disable() : autostart->enable();
    }
    if (!changed) app.log(shell::Level::Warn, TRAY_LOG_TARGET, "[tray] start at login: " + changed.error());
    if (login) (void)login->set_checked(login_enabled(app));
}

} // namespace

std::vector<MenuItemSpec> tray_menu(bool control_on, bool login_on) {
    MenuItemSpec open = item("open", "Open Lumenfold");
    MenuItemSpec host = item("host", "Change host\u2026");
    MenuItemSpec login = check("login", "Start at login", login_on);
    MenuItemSpec control = check("control", "Allow Claude to control this computer", control_on);
    MenuItemSpec quit = item("quit", "Quit Lumenfold");
    return {open, host, separator(), control, login, separator(), quit};
}

Result<shell::RgbaImage> decode_tray_icon(std::span<const std::uint8_t> png) {
    auto decoded = LF_TRY(image::decode_png(png));
    return shell::RgbaImage{decoded.width, decoded.height, std::move(decoded.rgba)};
}

Status build_tray(shell::App& app) { return build_tray_with_icon(app, icons::tray_icon_png()); }

Status build_tray_with_icon(shell::App& app, std::span<const std::uint8_t> png) {
    // The items are made in this order: the login query first, then the control setting, each
    // read once and without holding anything.
    const bool login_on = login_enabled(app);
    const bool control_on = control_enabled(app);
    auto menu = tray_menu(control_on, login_on);

    shell::RgbaImage icon = LF_TRY(decode_tray_icon(png));

    // The menu handler needs the login item, which exists only once the tray is built.
    auto login_slot = std::make_shared<std::shared_ptr<shell::CheckItem>>();
    shell::TraySpec layout;
    layout.id = TRAY_ID;
    layout.icon = std::move(icon);
    layout.tooltip = PRODUCT_NAME;
    layout.menu = std::move(menu);
    layout.menu_on_left_click = false;
    layout.on_menu = [&app, login_slot](const std::string& id) { on_tray_menu_event(app, id, login_slot->get()); };
    layout.on_icon = [&app](const shell::TrayIconEvent& event) { on_tray_icon_event(app, event); };

    std::shared_ptr<shell::Tray> tray = LF_TRY(app.backend().create_tray(std::move(layout)));
    *login_slot = tray->check_item("login");

    auto state = std::make_shared<TrayState>(TrayState{tray, tray->check_item("control")});
    refresh_tray_tooltip(*state, app, 0);
    app.manage(std::make_shared<device::ControlShown>(
        device::ControlShown{[&app](bool on) { on_control_switched(app, on); }}));
    app.manage(std::move(state));
    return {};
}

std::string tray_tooltip_text(std::uint32_t count, bool control_on) {
    std::string text = PRODUCT_NAME;
    if (count > 0) text += ": " + std::to_string(count) + " waiting for you";
    if (control_on) text += CONTROL_SUFFIX;
    return text;
}

void refresh_tray_tooltip(TrayState& state, shell::App& app, std::uint32_t count) {
    if (!state.tray) return;
    (void)state.tray->set_tooltip(tray_tooltip_text(count, control_enabled(app)));
}

void on_control_switched(shell::App& app, bool on) {
    auto* tray = app.try_get_state<TrayState>();
    if (!tray) return;
    if (tray->control) (void)tray->control->set_checked(on);
    refresh_tray_tooltip(*tray, app, badge_of(app).BADGE_COUNT.load());
}

Result<shell::Json> set_badge(shell::App& app, std::uint32_t count) {
    badge_of(app).BADGE_COUNT.exchange(count);
    if (auto* state = app.try_get_state<TrayState>()) refresh_tray_tooltip(*state, app, count);
    return shell::Json(nullptr);
}

void on_tray_menu_event(shell::App& app, const std::string& id, shell::CheckItem* login) {
    if (id == "open") {
        window::show_main_window(app);
    } else if (id == "host") {
        if (auto opened = window::open_in_main_window(app, window::PICKER_URL); !opened)
            app.log(shell::Level::Warn, TRAY_LOG_TARGET, "[tray] could not open the host picker: " + opened.error());
    } else if (id == "login") {
        toggle_login(app, login);
    } else if (id == "control") {
        if (auto* device = app.try_get_state<device::Device>()) {
            const bool enabled = device->enabled(); // the lock is released before the switch
            device::set_control(*device, app, !enabled);
        }
    } else if (id == "quit") {
        window::quit(app);
    }
}

void on_tray_menu_event(shell::App& app, const std::string& id) {
    std::shared_ptr<shell::CheckItem> login;
    if (auto* state = app.try_get_state<TrayState>(); state && state->tray) login = state->tray->check_item("login");
    on_tray_menu_event(app, id, login.get());
}

void on_tray_icon_event(shell::App& app, const shell::TrayIconEvent& event) {
    using Event = shell::TrayIconEvent;
    if (event.kind == Event::Kind::Click && event.button == Event::Button::Left && event.state == Event::State::Up)
        window::show_main_window(app);
}

} // namespace lumenfold::tray
