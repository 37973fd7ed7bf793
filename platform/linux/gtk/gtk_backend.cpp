/*
 * Supplies the Linux shell backend: make_gtk_backend initialises GTK once and answers a GtkBackend
 * that owns a GLib main loop. Hooks given to install are kept under a mutex and read whenever a
 * window is built, a session signal arrives or a window is destroyed. The web context is made
 * lazily, on the main thread, from the current hooks and dropped on each install. GTK work is
 * routed to the main thread through post_to_main and call_on_main. run blocks in g_main_loop_run
 * until quit stops it, then returns the stored exit code.
 */
#include "platform/linux/gtk/gtk_backend.hpp"

#include "platform/linux/gtk/display_loss.hpp"
#include "platform/linux/gtk/gobject_ptr.hpp"
#include "platform/linux/gtk/gtk_tray.hpp"
#include "platform/linux/gtk/gtk_window.hpp"
#include "platform/linux/gtk/held_replies.hpp"
#include "platform/linux/gtk/main_thread.hpp"
#include "platform/linux/gtk/own_origin.hpp"
#include "platform/linux/gtk/pixbuf.hpp"
#include "platform/linux/gtk/single_instance.hpp"
#include "platform/linux/gtk/user_scripts.hpp"
#include "platform/linux/gtk/window_registry.hpp"
#include "platform/linux/gtk/xdg_autostart.hpp"
#include "platform/shell/scripts.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <signal.h>

#include <atomic>
#include <mutex>

namespace lumenfold::gtk {
namespace {

// With a data folder, site data goes under its "webview" subfolder and cache under
// "webview-cache"; without one, WebKit's default context is used. Either way the program's own
// origin is registered on the context before it is returned.
GObjectPtr<WebKitWebContext> make_web_context(const shell::BackendHooks& hooks) {
    GObjectPtr<WebKitWebContext> context;
    if (hooks.webview_data_dir) {
        const auto data = *hooks.webview_data_dir / "webview";
        const auto cache = *hooks.webview_data_dir / "webview-cache";
        auto manager = adopt(webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                             "base-cache-directory", cache.c_str(), nullptr));
        // The chosen host's sign-in must survive a restart, so cookies go to disk.
        const auto cookies = data / "cookies.sqlite";
        webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                                     cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        context = adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    } else {
        context = adopt(webkit_web_context_new());
    }
    register_own_origin(context.get(), hooks.names, hooks.serve_asset);
    return context;
}

class GtkBackend final : public shell::Backend {
public:
    // The loop runs on the default main context, which is also where g_unix_signal_add attaches
    // its sources, so the signal handlers fire only while this loop is being run.
    GtkBackend() : m_loop(g_main_loop_new(nullptr, FALSE)) {
        // A signal that comes before the loop runs waits for it; the handler itself only wakes
        // the loop, and the work is done there.
        for (const int signal : {SIGTERM, SIGINT, SIGHUP})
            m_signal_sources.push_back(g_unix_signal_add(signal, on_session_signal, this));
    }

    // Signal sources are removed first so no handler can reach the object once it is gone; the
    // single-instance slot is released before the loop is unreferenced.
    ~GtkBackend() override {
        for (const guint source : m_signal_sources) g_source_remove(source);
        m_single.reset();
        g_main_loop_unref(m_loop);
    }

    std::string_view platform() const override { return "linux"; }

    // Each call replaces every hook at once. Because the context is reset, windows made afterwards
    // get a context built from the new data folder. The default icon is set directly on the main
    // thread, and posted there from any other thread.
    void install(shell::BackendHooks hooks) override {
        std::lock_guard lock(m_mutex);
        m_hooks = std::move(hooks);
        on_display_loss(m_hooks.on_display_lost);
        m_context.reset(); // made again, from these hooks, for the next window
        if (m_hooks.default_window_icon) {
            auto icon = m_hooks.default_window_icon;
            post_or_run([icon] {
                if (auto pixbuf = pixbuf_from_rgba(*icon)) gtk_window_set_default_icon(pixbuf->get());
            });
        }
    }

    // An error from SingleInstance::claim passes straight through LF_TRY. An empty slot answers
    // false and leaves m_single untouched. A kept slot lasts until the destructor resets it.
    Result<bool> claim_single_instance(const std::string& id, const std::vector<std::string>& args,
                                       const std::string& cwd,
                                       std::function<void(std::vector<std::string>, std::string)> on_second) override {
        auto slot = LF_TRY(SingleInstance::claim(id, args, cwd, std::move(on_second)));
        if (!slot) return false;
        m_single = std::move(slot);
        return true;
    }

    // A quit made before run leaves m_quit_requested set, so run returns at once; for example,
    // quit(3) then run() answers 3 without entering the loop. exchange clears the flag so a later
    // run starts normally. on_ready is posted rather than called, so it runs from inside the loop.
    int run(std::function<void()> on_ready) override {
        if (m_quit_requested.exchange(false)) return m_exit_code.load();
        mark_main_loop_started();
        post_to_main([on_ready = std::move(on_ready)] {
            if (on_ready) on_ready();
        });
        warm_page_replies();
        g_main_loop_run(m_loop);
        mark_main_loop_ended();
        m_quit_requested.store(false);
        return m_exit_code.load();
    }

    // The code is stored before the flag is raised, so a run that sees the flag reads the new
    // code.
    void quit(int code) override {
        m_exit_code.store(code);
        m_quit_requested.store(true);
        // Safe from any thread; a loop that is not running yet sees m_quit_requested.
        g_main_loop_quit(m_loop);
    }

    void post(std::function<void()> task) override { post_to_main(std::move(task)); }

    bool on_main_thread() const override { return is_main_thread(); }

    void run_on_main(std::function<void()> task) override {
        // When the loop has ended the task does not run, as no window request would succeed. It is
        // owned by the posted work: a wait given up at the loop's end leaves nothing dangling.
        auto owned = std::make_shared<std::function<void()>>(std::move(task));
        (void)call_on_main([owned]() -> Status {
            (*owned)();
            return {};
        });
    }

    // The empty-label check needs no GTK and is made on the caller's thread. The duplicate check
    // and the add both happen on the main thread, so two requests for one label cannot both pass.
    Result<std::shared_ptr<shell::Window>> create_window(const shell::WindowOptions& options) override {
        if (options.label.empty()) return fail("a window needs a label");
        return call_on_main([&]() -> Result<std::shared_ptr<shell::Window>> {
            if (m_registry.contains(options.label))
                return fail("a window with the label `" + options.label + "` already exists");
            WindowEnv env;
            {
                std::lock_guard lock(m_mutex);
                if (!m_context) m_context = make_web_context(m_hooks);
                env.context = m_context.get();
                env.page_api_scripts = m_hooks.page_api_scripts;
                // The relay script gets the current invoke key in place of the names' placeholder.
                env.relay =
                    relay_with_key(shell::relay_script(), m_hooks.invoke_key, invoke_key_placeholder(m_hooks.names));
                env.script_world = m_hooks.names.script_world;
                env.event_function = m_hooks.names.event_function;
                env.on_page_call = m_hooks.on_page_call;
                env.on_page_replaced = m_hooks.on_page_replaced;
            }
            env.on_destroyed = [this](const std::string& label) { window_destroyed(label); };
            auto window = LF_TRY(build_gtk_window(options, env));
            m_registry.add(window);
            return window;
        });
    }

    std::shared_ptr<shell::Window> window(const std::string& label) override { return m_registry.find(label); }

    std::vector<std::shared_ptr<shell::Window>> windows() override { return m_registry.all(); }

    Result<std::unique_ptr<shell::Tray>> create_tray(shell::TraySpec layout) override {
        return build_gtk_tray(std::move(layout));
    }

    std::unique_ptr<shell::Autostart> make_autostart(const shell::AutostartSettings& settings) override {
        return make_xdg_autostart(settings);
    }

    Status open_url(const std::string& url) override {
        if (url.empty()) return fail("nothing to open");
        GError* raw = nullptr;
        // Hands the address to the desktop's handler and does not wait for it to finish.
        if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw) == FALSE) {
            // Wrapping the GError frees it on return; error_text supplies the fallback wording
            // when it carries no message.
            GErrorPtr error(raw);
            return fail(error_text(error.get(), "could not open the address"));
        }
        return {};
    }

    Status open_path(const std::string& path) override {
        if (path.empty()) return fail("nothing to open");
        // GIO resolves a relative path against the working folder; its file URI then reaches the
        // handler that the desktop registered for the file's type (the file manager for a folder).
        GObjectPtr<GFile> file = adopt(g_file_new_for_path(path.c_str()));
        const std::string uri = take_string(g_file_get_uri(file.get()));
        return open_url(uri);
    }

private:
    // The hook runs only when m_registry.remove answers true. It is copied out under the lock and
    // called after the lock is released, so a hook that calls install does not block on the
    // non-recursive m_mutex.
    void window_destroyed(const std::string& label) {
        if (!m_registry.remove(label)) return;
        std::function<void()> last;
        {
            std::lock_guard lock(m_mutex);
            last = m_hooks.on_last_window_closed;
        }
        if (last) last();
    }

    static void post_or_run(std::function<void()> task) {
        if (is_main_thread()) task();
        else post_to_main(std::move(task));
    }

    // Uses the same copy-then-call pattern as window_destroyed. Without an on_session_end hook the
    // signal ends the loop with code 0. G_SOURCE_CONTINUE keeps the source installed for later
    // signals.
    static gboolean on_session_signal(gpointer data) {
        auto* self = static_cast<GtkBackend*>(data);
        std::function<void()> end;
        {
            std::lock_guard lock(self->m_mutex);
            end = self->m_hooks.on_session_end;
        }
        if (end) end();
        else self->quit(0);
        return G_SOURCE_CONTINUE;
    }

    std::vector<guint> m_signal_sources;
    std::mutex m_mutex; // guards m_hooks and m_context
    shell::BackendHooks m_hooks;
    GObjectPtr<WebKitWebContext> m_context;
    WindowRegistry m_registry;
    GMainLoop* m_loop;
    std::atomic<int> m_exit_code{0};
    std::atomic<bool> m_quit_requested{false};
    std::unique_ptr<SingleInstance> m_single;
};

} // namespace

// call_once makes the first caller's thread the main thread and runs gtk_init_check only there;
// later calls reuse its outcome in ready.
Result<std::unique_ptr<shell::Backend>> make_gtk_backend() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        mark_main_thread();
        ready = gtk_init_check(nullptr, nullptr) != FALSE;
    });
    // The display check is repeated on every call, so a GTK that initialised but has no default
    // display still fails. With DISPLAY=":0" the text is "cannot open display: :0"; when DISPLAY
    // is unset or empty, it names that instead.
    if (!ready || gdk_display_get_default() == nullptr) {
        const char* name = g_getenv("DISPLAY");
        return fail(std::string("cannot open display: ") +
                    (name != nullptr && *name != '\0' ? name : "(DISPLAY is not set)"));
    }
    if (!is_main_thread()) return fail("the GTK backend must be made on the thread that first made it");
    return std::unique_ptr<shell::Backend>(std::make_unique<GtkBackend>());
}

} // namespace lumenfold::gtk
