// The tray of the running application on the real backends: the icon embedded in trayer, real
// clicks on it through XTest, its GTK menu, the control switch with its file, log line, event and
// tooltip, start at login on XDG autostart entries, and the device description of two XRandR
// monitors.

#include <gtest/gtest.h>

#include "tests/fixtures/program_app.hpp"
#include "tests/fixtures/read_text.hpp"
#include "tests/fixtures/xvfb.hpp"

#include "platform/linux/gtk/gtk_backend.hpp"
#include "platform/linux/gtk/gtk_tray.hpp"
#include "platform/linux/os/linux_system.hpp"
#include "platform/linux/x11/xrandr_screens.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/context.hpp"
#include "src/device/control.hpp"
#include "src/device/device_store.hpp"
#include "src/tray/tray.hpp"
#include "src/window/main_window.hpp"
#include "src/window/quitting.hpp"

#include <gtk/gtk.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace lumenfold {
namespace {

using shell::Json;

// Runs the main loop until `done` holds; the limit only keeps a broken test from hanging.
bool spin_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

using testing::read_text;

pid_t start_trayer() {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execlp("trayer", "trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Everything the tests share: one X server, one tray host and one application for the program,
// as GTK can be set up only once per process.
struct World {
    std::filesystem::path root;
    std::unique_ptr<testing::Xvfb> xvfb;
    pid_t trayer = -1;
    std::unique_ptr<shell::Backend> backend;
    linux_os::LinuxEnvironment env;
    linux_os::LinuxFolders folders;
    linux_os::LinuxRandom random;
    linux_os::LinuxClock clock;
    std::unique_ptr<os::ScreenSystem> screens;
    std::unique_ptr<shell::App> app;
    std::shared_ptr<device::Device> device;
    std::vector<Json> events;
    std::string failure;
};

World* world = nullptr;

class TrayWorld : public ::testing::Environment {
public:
    void SetUp() override {
        world = new World;
        World& w = *world;
        char pattern[] = "/tmp/lumenfold-tray-XXXXXX";
        w.root = mkdtemp(pattern);
        for (const char* dir : {"config", "data", "cache", "home", "runtime"})
            std::filesystem::create_directories(w.root / dir);
        std::filesystem::permissions(w.root / "runtime", std::filesystem::perms::owner_all);
        setenv("XDG_CONFIG_HOME", (w.root / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (w.root / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (w.root / "cache").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (w.root / "runtime").c_str(), 1);
        setenv("HOME", (w.root / "home").c_str(), 1);
        // The all-users folder cannot be made (its parent is a file), so entries go to the user's.
        std::ofstream(w.root / "not-a-folder") << "x";
        setenv("LUMENFOLD_AUTOSTART_SYSTEM_DIR", (w.root / "not-a-folder" / "autostart").c_str(), 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);

        // Two monitors; the primary one is laid out second.
        auto server =
            testing::Xvfb::start({.width = 1824,
                                  .height = 768,
                                  .monitors = {{"left", 0, 0, 1024, 768, false}, {"right", 1024, 0, 800, 600, true}}});
        if (!server) return void(w.failure = "Xvfb: " + server.error());
        w.xvfb = std::move(*server);
        w.trayer = start_trayer();

        auto backend = gtk::make_gtk_backend();
        if (!backend) return void(w.failure = "GTK: " + backend.error());
        w.backend = std::move(*backend);
        w.screens = x11::make_x11_screens(w.xvfb->display());

        const os::Os facilities{
            .env = &w.env, .folders = &w.folders, .random = &w.random, .clock = &w.clock, .screens = w.screens.get()};
        auto built = testing::build_program_app(testing::device_and_tray_features(), *w.backend, facilities);
        if (!built || !*built) return void(w.failure = "app: " + (built ? std::string("handed over") : built.error()));
        w.app = std::move(*built);

        // The set-up step's device and tray steps, with the main window built hidden between them.
        auto device = device::load_device(*w.app);
        if (!device) return void(w.failure = "device: " + device.error());
        w.device = *device;
        w.app->manage(w.device);
        auto window = window::build_main_window(*w.app, std::nullopt, false);
        if (!window) return void(w.failure = "main window: " + window.error());
        if (auto tray = tray::build_tray(*w.app); !tray) return void(w.failure = "tray: " + tray.error());
        w.app->listen(device::DEVICE_CHANGED_EVENT, [](const Json& payload) { world->events.push_back(payload); });
    }

    void TearDown() override {
        if (!world) return;
        if (world->trayer > 0) {
            kill(world->trayer, SIGTERM);
            waitpid(world->trayer, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(world->root, ignored);
        // The application and GTK objects stay: GTK cannot be taken down and set up again.
    }
};

const auto* registered = ::testing::AddGlobalTestEnvironment(new TrayWorld);

class TrayApp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world && world->failure.empty()) << (world ? world->failure : "no world");
        state = world->app->try_get_state<tray::TrayState>();
        ASSERT_TRUE(state);
        icon = gtk::tray_status_icon(*state->tray);
        ASSERT_TRUE(icon);
    }

    shell::App& app() { return *world->app; }

    // The centre of the embedded icon on the desktop.
    std::string icon_point() {
        EXPECT_TRUE(spin_until([&] { return gtk_status_icon_is_embedded(icon) != FALSE; })) << "trayer took no icon";
        GdkRectangle area{};
        EXPECT_TRUE(
            spin_until([&] { return gtk_status_icon_get_geometry(icon, nullptr, &area, nullptr) && area.width > 0; }));
        return std::to_string(area.x + area.width / 2) + " " + std::to_string(area.y + area.height / 2);
    }

    GtkMenuItem* menu_item(const std::string& id) {
        const auto rows = gtk::tray_menu_rows(*state->tray);
        GList* children = gtk_container_get_children(GTK_CONTAINER(gtk::tray_menu(*state->tray)));
        GtkMenuItem* found = nullptr;
        std::size_t i = 0;
        for (GList* child = children; child && i < rows.size(); child = child->next, ++i)
            if (rows[i].id == id) found = GTK_MENU_ITEM(child->data);
        g_list_free(children);
        return found;
    }

    // Chooses a menu item as a click does: GTK toggles a check item, then the item is activated.
    void choose(const std::string& id) {
        GtkMenuItem* item = menu_item(id);
        ASSERT_TRUE(item) << id;
        gtk_menu_item_activate(item);
        spin_until([] { return !g_main_context_pending(nullptr); });
    }

    bool row_checked(const std::string& id) {
        for (const auto& row : gtk::tray_menu_rows(*state->tray))
            if (row.id == id) return row.checked;
        ADD_FAILURE() << "no row " << id;
        return false;
    }

    std::string tooltip() {
        gchar* text = gtk_status_icon_get_tooltip_text(icon);
        std::string out = text ? text : "";
        g_free(text);
        return out;
    }

    tray::TrayState* state = nullptr;
    GtkStatusIcon* icon = nullptr;
};

TEST_F(TrayApp, ALeftClickOnTheEmbeddedIconShowsTheHiddenMainWindow) {
    auto window = app().window(window::MAIN_LABEL);
    ASSERT_TRUE(window);
    ASSERT_EQ(window->is_visible(), false);
    EXPECT_EQ(tooltip(), "Lumenfold");
    // The tray host may still be placing the icon when it reports it embedded; a click that
    // landed beside it is made again at the icon's settled place.
    bool shown = false;
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
        const std::string at = icon_point();
        ASSERT_EQ(std::system(("xdotool mousemove " + at + " click 1").c_str()), 0);
        shown = spin_until([&] { return window->is_visible().value_or(false); }, std::chrono::seconds(5));
    }
    EXPECT_TRUE(shown);
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(gtk::tray_menu(*state->tray))));
    // Out of the way again, so that later clicks reach the icon.
    ASSERT_TRUE(window->hide());
    spin_until([&] { return !window->is_visible().value_or(true); });
}

TEST_F(TrayApp, ARightClickOpensTheMenuWithItsItemsAndChecks) {
    GtkWidget* menu = GTK_WIDGET(gtk::tray_menu(*state->tray));
    bool open = false;
    for (int attempt = 0; attempt < 3 && !open; ++attempt) {
        const std::string at = icon_point();
        ASSERT_EQ(std::system(("xdotool mousemove " + at + " click 3").c_str()), 0);
        open = spin_until([&] { return gtk_widget_get_visible(menu) != FALSE; }, std::chrono::seconds(5));
    }
    EXPECT_TRUE(open);
    EXPECT_FALSE(app().window(window::MAIN_LABEL)->is_visible().value_or(true)); // no left click
    using K = shell::MenuItemSpec::Kind;
    const auto rows = gtk::tray_menu_rows(*state->tray);
    ASSERT_EQ(rows.size(), 7u);
    const std::pair<const char*, K> expected[] = {{"open", K::Item},     {"host", K::Item},   {"", K::Separator},
                                                  {"control", K::Check}, {"login", K::Check}, {"", K::Separator},
                                                  {"quit", K::Item}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].id, expected[i].first) << i;
        EXPECT_EQ(rows[i].kind, expected[i].second) << i;
    }
    EXPECT_EQ(rows[1].label, "Change host\xE2\x80\xA6");
    EXPECT_EQ(rows[3].label, "Allow Claude to control this computer");
    EXPECT_FALSE(rows[3].checked);
    EXPECT_FALSE(rows[4].checked);
    gtk_menu_popdown(GTK_MENU(menu));
    spin_until([&] { return gtk_widget_get_visible(menu) == FALSE; });
}

TEST_F(TrayApp, TheControlItemSwitchesControl) {
    world->events.clear();
    ASSERT_TRUE(tray::set_badge(app(), 2));
    choose("control");
    EXPECT_TRUE(world->device->enabled());
    EXPECT_TRUE(row_checked("control"));
    EXPECT_EQ(tooltip(), "Lumenfold: 2 waiting for you (Claude may control this computer)");
    EXPECT_EQ(world->events, std::vector<Json>{Json(true)});
    const auto file = read_text(*world->device->path);
    EXPECT_NE(file.find("\"enabled\": true\n}"), std::string::npos) << file;
    const auto log_dir = app().app_log_dir().value();
    EXPECT_NE(read_text(log_dir / "device-actions.log").find(" settings: control switched ON\n"), std::string::npos);
    EXPECT_NE(read_text(log_dir / "Lumenfold.log")
                  .find("[INFO][lumenfold_lib::device] [device] settings: control switched ON"),
              std::string::npos);

    choose("control");
    EXPECT_FALSE(world->device->enabled());
    EXPECT_FALSE(row_checked("control"));
    EXPECT_EQ(tooltip(), "Lumenfold: 2 waiting for you");
    EXPECT_EQ(world->events, (std::vector<Json>{Json(true), Json(false)}));
    EXPECT_NE(read_text(*world->device->path).find("\"enabled\": false\n}"), std::string::npos);
    ASSERT_TRUE(tray::set_badge(app(), 0));
}

TEST_F(TrayApp, TheProgramSettingACheckIsNoChoiceOfTheUser) {
    // GTK activates a check item whose state the program sets; that must not switch control.
    world->events.clear();
    auto check = state->tray->check_item("control");
    ASSERT_TRUE(check);
    for (const bool on : {true, false}) {
        ASSERT_TRUE(check->set_checked(on));
        spin_until([] { return !g_main_context_pending(nullptr); });
        EXPECT_EQ(row_checked("control"), on);
        EXPECT_FALSE(world->device->enabled());
    }
    EXPECT_TRUE(world->events.empty());
}

TEST_F(TrayApp, StartAtLoginCreatesDetectsAndRemovesTheEntry) {
    const auto entry = world->root / "config" / "autostart" / "Lumenfold.desktop";
    ASSERT_FALSE(std::filesystem::exists(entry));
    choose("login");
    ASSERT_TRUE(std::filesystem::exists(entry));
    const std::string text = read_text(entry);
    EXPECT_NE(text.find(" --autostart"), std::string::npos) << text;
    EXPECT_TRUE(row_checked("login"));
    ASSERT_TRUE(app().autostart());
    EXPECT_EQ(app().autostart()->is_enabled(), true);

    choose("login");
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_FALSE(row_checked("login"));
    EXPECT_EQ(app().autostart()->is_enabled(), false);
}

TEST_F(TrayApp, DeviceInfoListsTheTwoMonitorsPrimaryFirst) {
    device::set_control(*world->device, app(), true);
    auto info = device::device_info(app());
    device::set_control(*world->device, app(), false);
    ASSERT_TRUE(info);
    EXPECT_EQ((*info)["platform"], "linux");
    EXPECT_EQ(
        (*info)["screens"].dump(),
        R"([{"height":600,"index":0,"primary":true,"width":800},{"height":768,"index":1,"primary":false,"width":1024}])");
}

// Last: it ends the main loop.
TEST_F(TrayApp, QuitSetsQuittingAndExitsWithZero) {
    choose("quit");
    EXPECT_TRUE(window::quitting_of(*world->app).QUITTING.load());
    // The exit asked for is taken up by the next run of the main loop, which ends at once.
    EXPECT_EQ(world->backend->run({}), 0);
}

} // namespace
} // namespace lumenfold

G_GNUC_END_IGNORE_DEPRECATIONS
