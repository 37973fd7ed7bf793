#include "platform/linux/gtk/gtk_window.hpp"

#include "platform/linux/gtk/gobject_ptr.hpp"
#include "platform/linux/gtk/held_replies.hpp"
#include "platform/linux/gtk/main_thread.hpp"
#include "platform/linux/gtk/page_message.hpp"
#include "platform/linux/gtk/user_scripts.hpp"
#include "platform/text/json_write.hpp"
#include "platform/text/url/url.hpp"

#include <gtk/gtk.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace lumenfold::gtk {
namespace {

constexpr const char* WINDOW_GONE = "the window has been closed";

using shell::WindowEvent;

// Everything of one window that GTK's signal handlers reach. It lives on the main thread: it
// is made there, touched only there and deleted there.
struct WindowCore {
    std::string label;
    bool focus = true;
    GObjectPtr<GtkWindow> window;
    GObjectPtr<WebKitWebView> view;
    GObjectPtr<WebKitUserContentManager> content;
    bool destroyed = false;
    // The address of the page that is on screen, as url() tells it. WebKit's own address moves to
    // an address that the program or a redirect asks for before the new page commits, while the
    // old page still runs.
    std::string page_uri;
    bool provisional = false; // a navigation has started and not committed yet
    // The address of the document that committed last, taken at its commit only; "" while no
    // document is there (before the first commit, after the web process ended).
    std::string committed;
    HeldReplies replies;
    std::function<void(shell::PageCall)> on_page_call;
    std::function<void(const std::string&)> on_page_replaced;
    std::function<void(const std::string&)> on_destroyed;
    std::string script_world;
    std::string event_function;
    std::weak_ptr<WindowCore> self;
    int last_x = 0, last_y = 0, last_width = 0, last_height = 0;

    std::mutex handler_mutex; // on_event may be called from any thread
    std::function<void(const WindowEvent&)> handler;

    void emit(const WindowEvent& event) {
        std::function<void(const WindowEvent&)> copy;
        {
            std::lock_guard lock(handler_mutex);
            copy = handler;
        }
        if (copy) copy(event);
    }

    ~WindowCore() {
        if (content) g_signal_handlers_disconnect_by_data(content.get(), this);
        if (view) g_signal_handlers_disconnect_by_data(view.get(), this);
        if (window) {
            g_signal_handlers_disconnect_by_data(window.get(), this);
            if (!destroyed) gtk_widget_destroy(GTK_WIDGET(window.get()));
        }
    }
};

// GTK objects may only be released on the main thread, whichever thread lets go last.
void delete_core(WindowCore* core) {
    if (is_main_thread()) {
        delete core;
        return;
    }
    post_to_main([core] { delete core; });
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* core = static_cast<WindowCore*>(data);
    auto prevented = std::make_shared<std::atomic<bool>>(false);
    core->emit(WindowEvent{WindowEvent::Kind::CloseRequested, [prevented] { prevented->store(true); }});
    // TRUE keeps the window; FALSE lets GTK destroy it.
    return prevented->load() ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* core = static_cast<WindowCore*>(data);
    if (core->destroyed) return;
    core->destroyed = true;
    core->replies.drop_all();
    // Keep the core alive through the handlers below, which may drop the last other reference.
    auto keep = core->self.lock();
    core->emit(WindowEvent{WindowEvent::Kind::Destroyed, {}});
    if (core->on_destroyed) core->on_destroyed(core->label);
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<WindowCore*>(data)->emit(WindowEvent{WindowEvent::Kind::Focused, {}});
    return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<WindowCore*>(data)->emit(WindowEvent{WindowEvent::Kind::Unfocused, {}});
    return FALSE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    auto* core = static_cast<WindowCore*>(data);
    const bool moved = event->x != core->last_x || event->y != core->last_y;
    const bool resized = event->width != core->last_width || event->height != core->last_height;
    core->last_x = event->x;
    core->last_y = event->y;
    core->last_width = event->width;
    core->last_height = event->height;
    if (moved) core->emit(WindowEvent{WindowEvent::Kind::Moved, {}});
    if (resized) core->emit(WindowEvent{WindowEvent::Kind::Resized, {}});
    return FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* core = static_cast<WindowCore*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
        core->provisional = true;
    } else if (event == WEBKIT_LOAD_COMMITTED) {
        core->provisional = false;
        const char* uri = webkit_web_view_get_uri(view);
        core->page_uri = uri != nullptr ? uri : "";
        // Should the program have asked for another address in the meantime, WebKit names that
        // one here; the record then matches no running document and its calls are refused until
        // the next commit, which errs on the safe side.
        core->committed = core->page_uri;
        // The page that made the held calls is gone now, and its listeners with it (not at
        // LOAD_STARTED: a navigation that never commits leaves the old page in place).
        core->replies.drop_all();
        if (core->on_page_replaced) core->on_page_replaced(core->label);
    }
}

// Same-document changes (history.pushState, fragments) move the page's address too; during a
// navigation the address belongs to the page that is still loading, not to the one on screen.
void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto* core = static_cast<WindowCore*>(data);
    if (core->provisional) return;
    const char* uri = webkit_web_view_get_uri(view);
    core->page_uri = uri != nullptr ? uri : "";
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar*, GError*, gpointer data) {
    auto* core = static_cast<WindowCore*>(data);
    if (event != WEBKIT_LOAD_COMMITTED && event != WEBKIT_LOAD_FINISHED) {
        // Nothing committed: the old page stays, and so does its address.
        core->provisional = false;
        (void)view;
    }
    return FALSE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto* core = static_cast<WindowCore*>(data);
    core->committed.clear();
    core->replies.drop_all();
    if (core->on_page_replaced) core->on_page_replaced(core->label);
}

// Which document may call. A call carries the address of the document that made it, as the
// relay read it in its isolated world, where page scripts cannot reach `location`; WebKit's own
// address cannot serve, since it moves to the address being loaded while the old document still
// runs. The call is judged by that address, and only when its origin is that of the document
// that committed last: a call sent by a document that has been replaced by one of another origin
// is refused, wherever the view is heading. Two documents of one origin hold the same grants, so
// a late call of one is judged as the other's would be; its answer goes with its document, and
// what it listens to never reaches another (listeners are kept by document, see deliver_event).
std::string judged_address(const WindowCore& core, const RelayedCall& relayed) {
    return same_document_origin(relayed.url, core.committed) ? relayed.url : std::string();
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* core = static_cast<WindowCore*>(data);
    auto relayed = read_relayed_call(value);
    // A message that the relay did not make gets no answer (the default reply, undefined).
    if (!relayed || core->destroyed || !core->on_page_call) return FALSE;
    const std::uint64_t id = core->replies.hold(reply, jsc_value_get_context(value));

    shell::PageCall call;
    call.command = std::move(relayed->command);
    call.payload = std::move(relayed->args);
    call.window_label = core->label;
    call.webview_label = core->label;
    call.url = judged_address(*core, *relayed);
    call.document = std::move(relayed->document);
    call.invoke_key = std::move(relayed->key);
    call.unreadable = std::move(relayed->unreadable);
    auto answered = std::make_shared<std::atomic<bool>>(false);
    call.respond = [weak = core->self, id, answered](Result<shell::Answer> answer) {
        if (answered->exchange(true)) return;
        auto settle = [weak, id, answer = std::move(answer)] {
            if (auto core = weak.lock()) core->replies.settle(id, answer);
        };
        if (is_main_thread()) settle();
        else post_to_main(std::move(settle));
    };
    core->on_page_call(std::move(call));
    return TRUE;
}

class GtkShellWindow final : public shell::Window {
public:
    explicit GtkShellWindow(std::shared_ptr<WindowCore> core) : m_core(std::move(core)), m_label(m_core->label) {}

    std::string label() const override { return m_label; }

    Status navigate(const std::string& url) override {
        LF_TRY(validate_url(url));
        return on_main([url](WindowCore& core) -> Status {
            webkit_web_view_load_uri(core.view.get(), url.c_str());
            return {};
        });
    }

    Status show() override {
        return on_main([](WindowCore& core) -> Status {
            // A window built with focus=false is only mapped: presenting it would ask the
            // window manager to raise and focus it.
            gtk_widget_show(GTK_WIDGET(core.window.get()));
            return {};
        });
    }

    Status hide() override {
        return on_main([](WindowCore& core) -> Status {
            gtk_widget_hide(GTK_WIDGET(core.window.get()));
            return {};
        });
    }

    Status unminimize() override {
        return on_main([](WindowCore& core) -> Status {
            gtk_window_deiconify(core.window.get());
            return {};
        });
    }

    Status set_focus() override {
        return on_main([](WindowCore& core) -> Status {
            if (!core.focus) return {};
            gtk_window_present(core.window.get());
            return {};
        });
    }

    Status close() override {
        // As a user's close: the window's handler hears CloseRequested and may keep it.
        return on_main([](WindowCore& core) -> Status {
            gtk_window_close(core.window.get());
            return {};
        });
    }

    Result<bool> is_visible() override {
        return on_main([](WindowCore& core) -> Result<bool> {
            return gtk_widget_get_visible(GTK_WIDGET(core.window.get())) != FALSE;
        });
    }

    Result<std::string> url() override {
        return on_main([](WindowCore& core) -> Result<std::string> { return core.page_uri; });
    }

    Status eval(const std::string& script) override {
        return on_main([script](WindowCore& core) -> Status {
            webkit_web_view_evaluate_javascript(core.view.get(), script.c_str(), static_cast<gssize>(script.size()),
                                                nullptr, nullptr, nullptr, nullptr, nullptr);
            return {};
        });
    }

    Status deliver_event(const std::string& document, std::uint32_t handler, const std::string& message) override {
        // The relay of the document on screen hands it on only when it is the named document.
        const std::string& call = m_core->event_function;
        const std::string script = "window." + call + " && window." + call + "(" + text::json_string(document) + ", " +
                                   std::to_string(handler) + ", " + text::json_string(message) + ")";
        return on_main([script](WindowCore& core) -> Status {
            webkit_web_view_evaluate_javascript(core.view.get(), script.c_str(), static_cast<gssize>(script.size()),
                                                core.script_world.c_str(), nullptr, nullptr, nullptr, nullptr);
            return {};
        });
    }

    Status set_position_physical(std::int32_t x, std::int32_t y) override {
        return on_main([x, y](WindowCore& core) -> Status {
            // GDK places windows in logical pixels; the caller's numbers are physical.
            const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(core.window.get())));
            gtk_window_move(core.window.get(), x / scale, y / scale);
            return {};
        });
    }

    Result<std::optional<shell::Monitor>> primary_monitor() override {
        return on_main([](WindowCore& core) -> Result<std::optional<shell::Monitor>> {
            GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(core.window.get()));
            GdkMonitor* monitor = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
            if (monitor == nullptr) return std::optional<shell::Monitor>();
            GdkRectangle area{};
            gdk_monitor_get_geometry(monitor, &area);
            const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
            shell::Monitor out;
            out.x = area.x * scale;
            out.y = area.y * scale;
            out.width = static_cast<std::uint32_t>(std::max(0, area.width * scale));
            out.height = static_cast<std::uint32_t>(std::max(0, area.height * scale));
            out.scale = scale;
            return std::optional<shell::Monitor>(out);
        });
    }

    Result<shell::Size> inner_size() override {
        return on_main([](WindowCore& core) -> Result<shell::Size> {
            int width = 0, height = 0;
            gtk_window_get_size(core.window.get(), &width, &height);
            return shell::Size{static_cast<double>(width), static_cast<double>(height)};
        });
    }

    Result<std::string> title() override {
        return on_main([](WindowCore& core) -> Result<std::string> {
            const char* title = gtk_window_get_title(core.window.get());
            return std::string(title != nullptr ? title : "");
        });
    }

    WebKitWebView* view() const { return m_core->destroyed ? nullptr : m_core->view.get(); }

    void on_event(std::function<void(const WindowEvent&)> handler) override {
        std::lock_guard lock(m_core->handler_mutex);
        m_core->handler = std::move(handler);
    }

private:
    template <class F>
    auto on_main(F body) -> std::invoke_result_t<F&, WindowCore&> {
        return call_on_main([core = m_core, body = std::move(body)]() mutable -> std::invoke_result_t<F&, WindowCore&> {
            if (core->destroyed) return fail(WINDOW_GONE);
            return body(*core);
        });
    }

    std::shared_ptr<WindowCore> m_core;
    const std::string m_label;
};

int logical(double value) {
    if (!std::isfinite(value) || value < 1) return 1;
    return value > 100000 ? 100000 : static_cast<int>(std::lround(value));
}

GObjectPtr<WebKitSettings> make_settings() {
    auto settings = adopt(webkit_settings_new());
    // Without the page cache, back and forward load the page afresh, so the page API and the
    // window's scripts run again on every page the user sees.
    webkit_settings_set_enable_page_cache(settings.get(), FALSE);
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    return settings;
}

// The window and its web view show `colour` until the page draws: GTK's theme would show its own
// grey, and the web view white.
void paint_background(GtkWindow* window, WebKitWebView* view, shell::Rgb colour) {
    const GdkRGBA rgba{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, 1.0};
    webkit_web_view_set_background_color(view, &rgba);
    char css[64];
    std::snprintf(css, sizeof css, "window { background-color: #%02x%02x%02x; }", colour.red, colour.green,
                  colour.blue);
    auto provider = adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(provider.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

} // namespace

WebKitWebView* web_view_of(shell::Window& window) {
    auto* ours = dynamic_cast<GtkShellWindow*>(&window);
    return ours != nullptr ? ours->view() : nullptr;
}

Status validate_url(const std::string& url) {
    if (url.empty()) return fail("invalid URL: the address is empty");
    // The same parser that the permission check reads addresses with.
    LF_TRY_PREFIXED("invalid URL `" + url + "`: ", text::parse_url(url));
    return {};
}

Result<std::shared_ptr<shell::Window>> build_gtk_window(const shell::WindowOptions& options, const WindowEnv& env) {
    LF_TRY(validate_url(options.url));
    return call_on_main([&]() -> Result<std::shared_ptr<shell::Window>> {
        std::shared_ptr<WindowCore> core(new WindowCore, delete_core);
        core->self = core;
        core->label = options.label;
        core->focus = options.focus;
        core->on_page_call = env.on_page_call;
        core->on_page_replaced = env.on_page_replaced;
        core->on_destroyed = env.on_destroyed;
        core->script_world = env.script_world;
        core->event_function = env.event_function;

        core->content = build_content_manager(env.page_api_scripts, env.relay, env.script_world, options.init_scripts);
        auto settings = make_settings();
        auto* view =
            WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", env.context, "user-content-manager",
                                         core->content.get(), "settings", settings.get(), nullptr));
        core->view = retain(view); // the window owns the floating reference once it is added

        auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        core->window = retain(window);
        gtk_window_set_title(window, options.title.c_str());
        const int width = logical(options.inner_size.width);
        const int height = logical(options.inner_size.height);
        gtk_window_set_default_size(window, width, height);
        if (options.min_inner_size) {
            GdkGeometry geometry{};
            geometry.min_width = logical(options.min_inner_size->width);
            geometry.min_height = logical(options.min_inner_size->height);
            gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
        }
        gtk_window_set_resizable(window, options.resizable ? TRUE : FALSE);
        // A window the user cannot resize takes its size from its content's request.
        if (!options.resizable) gtk_widget_set_size_request(GTK_WIDGET(view), width, height);
        if (options.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
        gtk_window_set_decorated(window, options.decorations ? TRUE : FALSE);
        gtk_window_set_keep_above(window, options.always_on_top ? TRUE : FALSE);
        if (options.skip_taskbar) {
            gtk_window_set_skip_taskbar_hint(window, TRUE);
            gtk_window_set_skip_pager_hint(window, TRUE);
        }
        if (!options.focus) {
            gtk_window_set_accept_focus(window, FALSE);
            gtk_window_set_focus_on_map(window, FALSE);
            gtk_widget_set_can_focus(GTK_WIDGET(view), FALSE);
        }
        if (options.background) paint_background(window, view, *options.background);
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        gtk_widget_show(GTK_WIDGET(view));

        WindowCore* data = core.get();
        g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), data);
        g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), data);
        g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), data);
        g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), data);
        g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), data);
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), data);
        g_signal_connect(view, "notify::uri", G_CALLBACK(on_uri_changed), data);
        g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), data);
        g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), data);
        const std::string message_signal = "script-message-with-reply-received::" + env.script_world;
        g_signal_connect(core->content.get(), message_signal.c_str(), G_CALLBACK(on_script_message), data);

        webkit_web_view_load_uri(view, options.url.c_str());
        if (options.visible) gtk_widget_show(GTK_WIDGET(window));
        return std::shared_ptr<shell::Window>(std::make_shared<GtkShellWindow>(core));
    });
}

} // namespace lumenfold::gtk
