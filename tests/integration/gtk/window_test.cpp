// Windows of the GTK backend under a real X server: their settings, visibility, close handling
// and the main-thread hand-over of their methods.

#include "platform/linux/gtk/main_thread.hpp"
#include "tests/fixtures/http_server.hpp"
#include "tests/integration/gtk/hooks_fixture.hpp"
#include "tests/integration/gtk/session.hpp"

#include <gtk/gtk.h>

#include <arpa/inet.h>
#include <future>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace lumenfold::gtk_test {
namespace {

using shell::WindowEvent;

class WindowTest : public HooksTest {
protected:
    fixtures::HttpServer server{{{"/", {200, "text/html; charset=utf-8", "<!doctype html><p>hello</p>", {}}}}};

    shell::WindowOptions main_options() {
        shell::WindowOptions options;
        options.label = "main";
        options.url = server.url("/");
        options.title = "Lumenfold";
        options.inner_size = {1180, 820};
        options.min_inner_size = shell::Size{380, 520};
        options.center = true;
        return options;
    }

    GtkWindow* toplevel_titled(const std::string& title) {
        GList* all = gtk_window_list_toplevels();
        GtkWindow* found = nullptr;
        for (GList* it = all; it != nullptr; it = it->next) {
            auto* window = GTK_WINDOW(it->data);
            const char* t = gtk_window_get_title(window);
            if (t != nullptr && title == t) found = window;
        }
        g_list_free(all);
        return found;
    }
};

// The window is created only after the toplevel is found mapped by its title, so the size and
// visibility checks below run against a window that is already on screen.
TEST_F(WindowTest, MainWindowHasItsTitleSizeAndMinimumSize) {
    auto window = backend().create_window(main_options());
    ASSERT_TRUE(window) << window.error();
    // create_window gives a checked result holding a pointer-like handle, so the double
    // dereference reaches the window object itself.
    auto& w = **window;
    EXPECT_EQ(w.label(), "main");
    EXPECT_EQ(w.title().value(), "Lumenfold");
    // Size and visibility are read only once GTK reports the toplevel as mapped.
    ASSERT_TRUE(spin_until([&] {
        GtkWindow* gtk_window = toplevel_titled("Lumenfold");
        return gtk_window != nullptr && gtk_widget_get_mapped(GTK_WIDGET(gtk_window));
    }));
    auto size = w.inner_size();
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 1180);
    EXPECT_EQ(size->height, 820);
    EXPECT_TRUE(w.is_visible().value());

    // Asking for less than the minimum gives the minimum.
    GtkWindow* gtk_window = toplevel_titled("Lumenfold");
    // The resize goes straight to GTK and bypasses the backend, so any clamping can only come from
    // the minimum the backend handed to GTK.
    gtk_window_resize(gtk_window, 100, 100);
    // The wait's result is not asserted: if the width never leaves 1180 within 5 s, the EXPECTs
    // below report the failure instead.
    spin_until(
        [&] {
            auto now = w.inner_size();
            return now && now->width != 1180;
        },
        std::chrono::seconds(5));
    size = w.inner_size();
    // 100x100 is under 380x520 on both axes, so both come back as the minimum.
    EXPECT_EQ(size->width, 380);
    EXPECT_EQ(size->height, 520);
}

TEST_F(WindowTest, WindowBuiltHiddenStaysHiddenUntilShown) {
    auto options = main_options();
    options.visible = false;
    auto window = backend().create_window(options);
    ASSERT_TRUE(window) << window.error();
    // Pending main-loop work runs first, so a show queued during creation would already have
    // happened.
    spin_pending();
    EXPECT_FALSE((*window)->is_visible().value());
    // Visibility is read right after show and hide with no spinning, so the test expects each call
    // to take effect before it returns.
    ASSERT_TRUE((*window)->show());
    EXPECT_TRUE((*window)->is_visible().value());
    ASSERT_TRUE((*window)->hide());
    EXPECT_FALSE((*window)->is_visible().value());
}

TEST_F(WindowTest, BannerSettingsReachGtk) {
    shell::WindowOptions options;
    options.label = "indicator";
    options.url = server.url("/");
    options.title = "Claude is using this computer";
    options.inner_size = {420, 58};
    options.resizable = false;
    options.decorations = false;
    options.always_on_top = true;
    options.skip_taskbar = true;
    options.focus = false;
    options.visible = false;
    auto window = backend().create_window(options);
    ASSERT_TRUE(window) << window.error();
    // The GTK-side settings are checked while the window is still unmapped, so they must be set at
    // creation and not on show.
    GtkWindow* gtk_window = toplevel_titled("Claude is using this computer");
    ASSERT_NE(gtk_window, nullptr);
    EXPECT_FALSE(gtk_window_get_resizable(gtk_window));
    EXPECT_FALSE(gtk_window_get_decorated(gtk_window));
    EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(gtk_window));
    // Only skip_taskbar was asked for, yet the pager hint is expected to be set as well.
    EXPECT_TRUE(gtk_window_get_skip_pager_hint(gtk_window));
    EXPECT_FALSE(gtk_window_get_accept_focus(gtk_window));
    // focus = false is expected to clear both accept-focus and focus-on-map.
    EXPECT_FALSE(gtk_window_get_focus_on_map(gtk_window));
    ASSERT_TRUE((*window)->show());
    ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(gtk_window)) != FALSE; }));
    // Mapped but not active: showing the window must not give it the focus.
    EXPECT_FALSE(gtk_window_is_active(gtk_window));
    // The window is not resizable, so its inner size should be exactly the requested 420x58.
    auto size = (*window)->inner_size();
    EXPECT_EQ(size->width, 420);
    EXPECT_EQ(size->height, 58);
}

TEST_F(WindowTest, PrimaryMonitorAndPhysicalPosition) {
    auto window = backend().create_window(main_options());
    ASSERT_TRUE(window);
    // The result has two layers: the outer check is whether the call succeeded, and the inner
    // *monitor is whether any primary exists.
    auto monitor = (*window)->primary_monitor();
    ASSERT_TRUE(monitor) << monitor.error();
    // Xvfb names no primary output unless told to; either answer is fine, but a monitor that is
    // given must be the whole screen of this session.
    if (*monitor) {
        EXPECT_EQ((*monitor)->width, 1920u);
        EXPECT_EQ((*monitor)->height, 1080u);
        EXPECT_EQ((*monitor)->scale, 1.0);
    }
    // Only the call's success is checked; the resulting position is never read back.
    EXPECT_TRUE((*window)->set_position_physical(750, 12));
}

TEST_F(WindowTest, PreventedCloseKeepsTheWindow) {
    auto window = backend().create_window(main_options());
    ASSERT_TRUE(window);
    int requests = 0;
    (*window)->on_event([&](const WindowEvent& event) {
        if (event.kind != WindowEvent::Kind::CloseRequested) return;
        ++requests;
        // Vetoing inside the handler is what keeps the window alive; the handler then hides it, so
        // the window is seen kept but invisible.
        event.prevent_close();
        (void)(*window)->hide();
    });
    // close only asks to close; the handler runs while the pending main-loop work is spun.
    ASSERT_TRUE((*window)->close());
    spin_pending();
    EXPECT_EQ(requests, 1);
    EXPECT_NE(backend().window("main"), nullptr);
    EXPECT_FALSE((*window)->is_visible().value());
    // No window was destroyed, so the fixture's last-window count stays at zero.
    EXPECT_EQ(last_closed, 0);
}

TEST_F(WindowTest, CloseNotPreventedDestroysAndReportsTheLastWindow) {
    auto first = backend().create_window(main_options());
    ASSERT_TRUE(first);
    auto other = open("other", server.url("/"));
    std::vector<WindowEvent::Kind> kinds;
    (*first)->on_event([&](const WindowEvent& event) { kinds.push_back(event.kind); });

    ASSERT_TRUE((*first)->close());
    // Destruction completes later, so the test polls until the backend no longer knows the label.
    ASSERT_TRUE(spin_until([&] { return backend().window("main") == nullptr; }));
    // CloseRequested may appear anywhere in the list, but Destroyed must be the last event the
    // handler received.
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), WindowEvent::Kind::CloseRequested), kinds.end());
    EXPECT_EQ(kinds.back(), WindowEvent::Kind::Destroyed);
    EXPECT_EQ(last_closed, 0) << "another window is still open";
    // Calls on a destroyed window fail instead of touching freed GTK objects.
    EXPECT_FALSE((*first)->show());
    EXPECT_FALSE((*first)->url());

    ASSERT_TRUE(other->close());
    // last_closed becomes 1 only when this second, final window goes away.
    ASSERT_TRUE(spin_until([&] { return backend().windows().empty(); }));
    EXPECT_EQ(last_closed, 1);
}

TEST_F(WindowTest, LabelsAreUniqueAndAddressesAreChecked) {
    ASSERT_TRUE(backend().create_window(main_options()));
    auto twice = backend().create_window(main_options());
    // A second window with a label already in use is refused, and its error text names that label.
    ASSERT_FALSE(twice);
    EXPECT_NE(twice.error().find("main"), std::string::npos);

    // An empty address, an unparsable one and one containing a space must each be refused both by
    // create_window and by navigate on the existing window.
    for (const char* bad : {"", "not a url", "http://exa mple.com/"}) {
        auto options = main_options();
        options.label = "bad";
        options.url = bad;
        EXPECT_FALSE(backend().create_window(options)) << bad;
        EXPECT_FALSE(backend().window("main")->navigate(bad)) << bad;
    }
    // None of the refused creations left a window registered under "bad".
    EXPECT_EQ(backend().window("bad"), nullptr);
}

TEST_F(WindowTest, MethodsWorkFromAnotherThread) {
    auto window = backend().create_window(main_options());
    ASSERT_TRUE(window);
    auto shared = *window;
    // launch::async runs the lambda on a new thread, so every window call inside it comes from off
    // the main thread.
    auto result = std::async(std::launch::async, [shared] {
        std::vector<bool> ok;
        ok.push_back(shared->hide().has_value());
        auto visible = shared->is_visible();
        ok.push_back(visible.has_value() && !*visible);
        ok.push_back(shared->show().has_value());
        auto title = shared->title();
        ok.push_back(title.has_value() && *title == "Lumenfold");
        return ok;
    });
    // The other thread's requests are carried out here, as the main loop runs.
    ASSERT_TRUE(spin_until([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    // The vector holds four checks in order: hide succeeded, the window reads as hidden, show
    // succeeded, and the title matches.
    for (bool ok : result.get()) EXPECT_TRUE(ok);
}

// A task handed to the main thread makes its window requests there directly: the build, the
// placement, the show and the questions all answer inside the one task (waiting for the loop
// from within it would never end), and the caller goes on only once the task has run.
TEST_F(WindowTest, RequestsInsideOneMainThreadTaskAnswerAtOnce) {
    auto result = std::async(std::launch::async, [this] {
        struct Seen {
            bool on_main = false, built = false, placed = false, shown = false, visible = false;
            std::string title;
        } seen;
        backend().run_on_main([&] {
            // This records whether the task really ran on the GTK main thread.
            seen.on_main = gtk::is_main_thread();
            auto options = main_options();
            options.visible = false;
            auto window = backend().create_window(options);
            // On failure the remaining flags stay false, and the EXPECTs below report which step
            // failed.
            if (!window) return;
            seen.built = true;
            seen.placed = (*window)->set_position_physical(40, 30).has_value();
            seen.shown = (*window)->show().has_value();
            // value_or keeps a failed query from throwing inside the main-thread task and yields
            // false or an empty title instead.
            seen.visible = (*window)->is_visible().value_or(false);
            seen.title = (*window)->title().value_or("");
        });
        return seen;
    });
    ASSERT_TRUE(spin_until([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    const auto seen = result.get();
    EXPECT_TRUE(seen.on_main);
    EXPECT_TRUE(seen.built);
    EXPECT_TRUE(seen.placed);
    EXPECT_TRUE(seen.shown);
    EXPECT_TRUE(seen.visible);
    EXPECT_EQ(seen.title, "Lumenfold");
    // The window created inside the task stays registered after the task returns.
    EXPECT_NE(backend().window("main"), nullptr);
}

TEST_F(WindowTest, NavigationStartsALoadAndChangesTheAddress) {
    // This adds a second page to the running server for the navigation target.
    server.set("/next", {200, "text/html; charset=utf-8", "<p>next</p>", {}});
    auto window = backend().create_window(main_options());
    ASSERT_TRUE(window);
    // The test waits for the first load so that the first load's page report cannot be mistaken
    // for the navigation's.
    ASSERT_TRUE(wait_for_page(**window, "document.readyState === 'complete'"));
    // Earlier reports are dropped, so front() below belongs to the navigate call.
    pages_replaced.clear();
    ASSERT_TRUE((*window)->navigate(server.url("/next")));
    ASSERT_TRUE(spin_until([&] { return !pages_replaced.empty(); }));
    EXPECT_EQ(pages_replaced.front(), "main");
    // The address can change after the load starts, so the test polls for it separately.
    ASSERT_TRUE(spin_until([&] { return (*window)->url().value_or("") == server.url("/next"); }));
}

// The colour that the X server shows at the middle of the window's content, as 0xRRGGBB.
std::optional<std::uint32_t> colour_at_middle(GtkWindow* window) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    // A window that has not been realized has no GdkWindow and gives no colour.
    if (gdk == nullptr) return std::nullopt;
    int x = 0, y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    const int scale = gdk_window_get_scale_factor(gdk);
    // The origin is in logical root coordinates; half the size is added before scaling to device
    // pixels. For example, origin (370,130) with size 1180x820 at scale 1 gives (960,540).
    x = (x + gdk_window_get_width(gdk) / 2) * scale;
    y = (y + gdk_window_get_height(gdk) / 2) * scale;
    // A 1x1 capture of the root window reads what the server actually shows at that point.
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
    if (shot == nullptr) return std::nullopt;
    const guchar* p = gdk_pixbuf_get_pixels(shot);
    // The first three bytes are taken as red, green and blue; for example, bytes 0x0e, 0x1b and
    // 0x2c pack into 0x0e1b2c.
    const std::uint32_t rgb = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    // The colour is computed before the unref because p points into the pixbuf's memory.
    g_object_unref(shot);
    return rgb;
}

// Until its page draws, a window shows the colour it was given: here the page never comes (the
// host takes the connection and never answers), so what shows is the window's own drawing.
TEST_F(WindowTest, TheBackgroundShowsBeforeThePageDraws) {
    // The socket listens but never accepts, so a connection sits in its backlog of 8 and the page
    // request never gets an answer.
    const int silent = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The zeroed port in address makes the kernel pick a free port for the bind.
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(listen(silent, 8), 0);
    // getsockname writes the port the kernel chose back into address.
    ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&address), &size), 0);

    auto options = main_options();
    // ntohs turns the port into host order for the text of the URL.
    options.url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
    options.background = shell::Rgb{0x0e, 0x1b, 0x2c};
    auto window = backend().create_window(options);
    ASSERT_TRUE(window) << window.error();
    std::optional<std::uint32_t> shown;
    // Each pass finds the toplevel again and samples its middle; on a timeout, the last colour
    // seen is printed in hex.
    EXPECT_TRUE(spin_until(
        [&] {
            GtkWindow* gtk_window = toplevel_titled("Lumenfold");
            if (gtk_window == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(gtk_window))) return false;
            shown = colour_at_middle(gtk_window);
            return shown == 0x0e1b2cu;
        },
        std::chrono::seconds(20)))
        << std::hex << shown.value_or(0);
    // The socket is closed only after sampling, so the request stays unanswered for the whole
    // wait.
    close(silent);
}

} // namespace
} // namespace lumenfold::gtk_test

namespace lumenfold::gtk_test {
namespace {

// Hooks with a web-view data folder and a default window icon.
class WebViewDataTest : public HooksTest {
protected:
    // The base SetUp is not called, so only these hooks, with the data folder and the icon added,
    // are installed.
    void SetUp() override {
        data_dir = session().root() / "webview-data";
        shell::BackendHooks hooks;
        hooks.page_api_scripts = page_api_scripts();
        hooks.invoke_key = TEST_KEY;
        hooks.names = names();
        hooks.webview_data_dir = data_dir;
        // The icon is 16x16 pixels at 4 bytes each, 1024 bytes in all, every one of them 0x80.
        hooks.default_window_icon = shell::RgbaImage{16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 0x80)};
        backend().install(std::move(hooks));
    }

    std::filesystem::path data_dir;
};

TEST_F(WebViewDataTest, CookiesAndPageDataLiveInTheDataFolder) {
    fixtures::HttpServer server{{{"/", {200, "text/html; charset=utf-8", "<!doctype html><p>x</p>", {}}}}};
    auto window = open("main", server.url("/"));
    ASSERT_TRUE(wait_for_page(*window, "document.readyState === 'complete' && location.protocol === 'http:'"));
    ASSERT_TRUE(
        page_value(*window, "(document.cookie = 'kept=1; max-age=3600', localStorage.setItem('a', 'b'), true)"));
    // The cookie store is written later, so the test waits up to 20 s for its file under
    // data_dir/webview.
    EXPECT_TRUE(spin_until([&] { return std::filesystem::exists(data_dir / "webview" / "cookies.sqlite"); },
                           std::chrono::seconds(20)));
}

TEST_F(WebViewDataTest, WindowsGetTheDefaultIcon) {
    spin_pending();
    // The default icon list is global to GTK rather than held by one window.
    GList* icons = gtk_window_get_default_icon_list();
    ASSERT_NE(icons, nullptr);
    auto* pixbuf = GDK_PIXBUF(icons->data);
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), 16);
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), 16);
    // Only the list is freed; its pixbufs are not owned by the caller.
    g_list_free(icons);
}

} // namespace
} // namespace lumenfold::gtk_test
