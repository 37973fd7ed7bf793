// The tray on GtkStatusIcon: its menu, checks, tooltip and clicks, embedded in a real tray host
// (trayer) when one can run here.

#include "platform/linux/gtk/gtk_tray.hpp"
#include "tests/integration/gtk/support.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

// GtkStatusIcon and its menu calls are deprecated in GTK 3, so their warnings are silenced for the
// whole file up to the matching END.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace lumenfold::gtk_test {
namespace {

using Kind = shell::MenuItemSpec::Kind;

// Every pixel gets the same four bytes, so the icon is one flat colour of 32*32*4 = 4096 bytes,
// which is the size create_tray accepts.
shell::RgbaImage square_icon() {
    shell::RgbaImage image{32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 0)};
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        image.pixels[i] = 0xd9;
        image.pixels[i + 1] = 0x9a;
        image.pixels[i + 2] = 0x35;
        image.pixels[i + 3] = 0xff;
    }
    return image;
}

// A tray host for the length of one test.
class Trayer {
public:
    // The host is forked with no wait for it to be ready; the embed test spins until the icon is
    // taken and skips otherwise.
    Trayer() {
        m_pid = fork();
        if (m_pid == 0) {
            // The host's output is sent to /dev/null to keep test logs clean.
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execlp("trayer", "trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                   static_cast<char*>(nullptr));
            // Reached only when exec fails, for example when the host is not installed.
            _exit(127);
        }
    }
    // m_pid stays -1 if fork failed, so nothing is killed; otherwise the child is stopped and
    // reaped.
    ~Trayer() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
    }

private:
    pid_t m_pid = -1;
};

class TrayTest : public ::testing::Test {
protected:
    // Seven rows whose fields run id, label, kind, checked, enabled; the last row is disabled and
    // its underscore checks that mnemonics are off.
    shell::TraySpec layout() {
        shell::TraySpec layout;
        layout.id = "lumenfold";
        layout.icon = square_icon();
        layout.tooltip = "Lumenfold";
        layout.menu = {
            {Kind::Item, "open", "Open Lumenfold", false, true},
            {Kind::Item, "host", "Change host\u2026", false, true},
            {Kind::Separator, "", "", false, true},
            {Kind::Check, "control", "Allow Claude to control this computer", true, true},
            {Kind::Check, "login", "Start at login", false, true},
            {Kind::Separator, "", "", false, true},
            {Kind::Item, "quit", "Quit_Lumenfold", false, false},
        };
        // The callbacks record into the fixture, which outlives each tray made inside a test body.
        layout.on_menu = [this](const std::string& id) { chosen.push_back(id); };
        layout.on_icon = [this](const shell::TrayIconEvent& event) { icon_events.push_back(event); };
        return layout;
    }

    std::vector<std::string> chosen;
    std::vector<shell::TrayIconEvent> icon_events;
};

TEST_F(TrayTest, MenuHasTheItemsInOrderWithTheirStates) {
    auto tray = backend().create_tray(layout());
    ASSERT_TRUE(tray) << tray.error();
    // Separators come back with an empty id and label, as in the spec.
    auto rows = gtk::tray_menu_rows(**tray);
    ASSERT_EQ(rows.size(), 7u);
    const std::vector<std::tuple<std::string, std::string, Kind, bool, bool>> expected{
        {"open", "Open Lumenfold", Kind::Item, false, true},
        {"host", "Change host\u2026", Kind::Item, false, true},
        {"", "", Kind::Separator, false, true},
        {"control", "Allow Claude to control this computer", Kind::Check, true, true},
        {"login", "Start at login", Kind::Check, false, true},
        {"", "", Kind::Separator, false, true},
        {"quit", "Quit_Lumenfold", Kind::Item, false, false},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& [id, label, kind, checked, enabled] = expected[i];
        EXPECT_EQ(rows[i].id, id) << i;
        EXPECT_EQ(rows[i].label, label) << i;
        EXPECT_EQ(rows[i].kind, kind) << i;
        EXPECT_EQ(rows[i].checked, checked) << i;
        EXPECT_EQ(rows[i].enabled, enabled) << i;
    }
    // No mnemonics: the underscore is shown as it is.
    GList* items = gtk_container_get_children(GTK_CONTAINER(gtk::tray_menu(**tray)));
    // The last child is the quit item, the one whose label has an underscore.
    auto* quit = GTK_MENU_ITEM(g_list_last(items)->data);
    EXPECT_FALSE(gtk_menu_item_get_use_underline(quit));
    // g_list_free frees only the list nodes; the menu keeps owning the items.
    g_list_free(items);
}

TEST_F(TrayTest, ChecksChangeOnlyWhenTheProgramSetsThem) {
    auto tray = backend().create_tray(layout());
    ASSERT_TRUE(tray);
    // check_item answers null both for a plain item and for an unknown id.
    auto control = (*tray)->check_item("control");
    ASSERT_NE(control, nullptr);
    EXPECT_EQ((*tray)->check_item("open"), nullptr);
    EXPECT_EQ((*tray)->check_item("nothing"), nullptr);
    EXPECT_TRUE(control->is_checked().value());

    // Set by the program: no menu event.
    ASSERT_TRUE(control->set_checked(false));
    EXPECT_FALSE(control->is_checked().value());
    EXPECT_TRUE(chosen.empty());

    // Chosen by the user: a menu event, and the check stays as the program last set it.
    GList* items = gtk_container_get_children(GTK_CONTAINER(gtk::tray_menu(**tray)));
    // Index 3 is the control check and index 0 is open; activation follows the path of a user's
    // choice.
    gtk_menu_item_activate(GTK_MENU_ITEM(g_list_nth_data(items, 3)));
    gtk_menu_item_activate(GTK_MENU_ITEM(g_list_nth_data(items, 0)));
    g_list_free(items);
    EXPECT_EQ(chosen, (std::vector<std::string>{"control", "open"}));
    // Still false as set at the earlier set_checked: the user's activation reported an event but
    // did not toggle the state.
    EXPECT_FALSE(control->is_checked().value());
    ASSERT_TRUE(control->set_checked(true));
    EXPECT_TRUE(control->is_checked().value());
    // A set_checked by the program adds no event, so chosen stays at two.
    EXPECT_EQ(chosen.size(), 2u);
}

TEST_F(TrayTest, TooltipIsSetFromAnyThread) {
    auto tray = backend().create_tray(layout());
    ASSERT_TRUE(tray);
    EXPECT_EQ((*tray)->tooltip().value(), "Lumenfold");
    auto* raw = tray->get();
    // The raw pointer is used from another thread while the tray stays owned here; join comes
    // before the tray goes out of scope.
    std::thread other([raw] { (void)raw->set_tooltip("Lumenfold: 3 waiting for you"); });
    // The main loop is spun while waiting, so any work the other thread's call hands to it can
    // run.
    spin_until([&] { return gtk::tray_status_icon(*raw) && (*tray)->tooltip().value() != "Lumenfold"; });
    other.join();
    EXPECT_EQ((*tray)->tooltip().value(), "Lumenfold: 3 waiting for you");
}

TEST_F(TrayTest, LeftClickReportsAReleasedLeftClick) {
    auto tray = backend().create_tray(layout());
    ASSERT_TRUE(tray);
    // Emitting activate stands for a left click without needing a tray host or pointer.
    g_signal_emit_by_name(gtk::tray_status_icon(**tray), "activate");
    ASSERT_EQ(icon_events.size(), 1u);
    EXPECT_EQ(icon_events[0].kind, shell::TrayIconEvent::Kind::Click);
    EXPECT_EQ(icon_events[0].button, shell::TrayIconEvent::Button::Left);
    EXPECT_EQ(icon_events[0].state, shell::TrayIconEvent::State::Up);
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(gtk::tray_menu(**tray)))) << "no menu on a left click";
}

TEST_F(TrayTest, IconEmbedsInATrayHostAndRightClickOpensTheMenu) {
    Trayer host;
    auto tray = backend().create_tray(layout());
    ASSERT_TRUE(tray);
    GtkStatusIcon* icon = gtk::tray_status_icon(**tray);
    // Up to 20 s to embed; a display where the host cannot take the icon skips the test instead of
    // failing it.
    if (!spin_until([&] { return gtk_status_icon_is_embedded(icon) != FALSE; }, std::chrono::seconds(20)))
        GTEST_SKIP() << "trayer did not take the icon on this display";
    // The tray host may still move the icon about after taking it, so each click aims at where
    // the icon is now and is tried again if it landed before the icon settled.
    auto click = [&](int button, const std::function<bool()>& arrived) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            spin_pending();
            GdkRectangle area{};
            // No geometry or a zero width means the icon is not placed yet; spin_until with a
            // condition that never holds just runs the loop for 200 ms.
            if (gtk_status_icon_get_geometry(icon, nullptr, &area, nullptr) == FALSE || area.width <= 0) {
                spin_until([] { return false; }, std::chrono::milliseconds(200));
                continue;
            }
            // Aims at the centre of the icon: x 1800 with width 24 gives 1812.
            const std::string at =
                std::to_string(area.x + area.width / 2) + " " + std::to_string(area.y + area.height / 2);
            // A nonzero result from the mouse tool ends the attempts at once instead of retrying.
            if (std::system(("xdotool mousemove " + at + " click " + std::to_string(button)).c_str()) != 0)
                return false;
            // Up to 2 s for the click to have its effect, or else the next attempt re-reads the
            // position.
            if (spin_until(arrived, std::chrono::seconds(2))) return true;
        }
        return false;
    };

    // A real right click on the icon opens the menu and is no left click.
    GtkWidget* menu = GTK_WIDGET(gtk::tray_menu(**tray));
    EXPECT_TRUE(click(3, [&] { return gtk_widget_get_visible(menu) != FALSE; }));
    // The menu is closed again before the left click, whose check expects it hidden.
    gtk_menu_popdown(GTK_MENU(menu));
    spin_pending();
    for (const auto& event : icon_events) EXPECT_NE(event.button, shell::TrayIconEvent::Button::Left);

    // A real left click reports a released left click and opens no menu.
    icon_events.clear();
    // ASSERT, because icon_events[0] is read right after.
    ASSERT_TRUE(click(1, [&] { return !icon_events.empty(); }));
    EXPECT_EQ(icon_events[0].button, shell::TrayIconEvent::Button::Left);
    EXPECT_FALSE(gtk_widget_get_visible(menu));
    EXPECT_TRUE(chosen.empty());
}

TEST_F(TrayTest, AnUnusableImageFailsTheBuild) {
    auto bad = layout();
    // 10 bytes instead of 4096 no longer match 32x32 RGBA, so the build fails with an error that
    // mentions the image.
    bad.icon.pixels.resize(10);
    auto tray = backend().create_tray(std::move(bad));
    ASSERT_FALSE(tray);
    EXPECT_NE(tray.error().find("image"), std::string::npos);
}

} // namespace
} // namespace lumenfold::gtk_test

G_GNUC_END_IGNORE_DEPRECATIONS
