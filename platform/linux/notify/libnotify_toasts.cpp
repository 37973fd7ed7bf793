#include "platform/linux/notify/libnotify_toasts.hpp"

#include "platform/linux/gtk/gobject_ptr.hpp"

#include <libnotify/notify.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace lumenfold::linux_notify {
namespace {

std::atomic<std::size_t> g_live{0};

// libnotify makes its one bus proxy lazily and without a lock: toasts shown at once before the
// first success could each make one, and a toast tied to a lost proxy gets its reports after it
// is gone. So toasts go one at a time until one has been shown (the proxy exists from then on).
std::mutex g_first_mutex;
std::atomic<bool> g_proxy_made{false};

// Whether the service renders markup in bodies (then `<b>&` must be escaped to show as typed).
bool service_reads_body_markup() {
    GList* caps = notify_get_server_caps();
    bool markup = false;
    for (GList* cap = caps; cap != nullptr; cap = cap->next)
        if (std::strcmp(static_cast<const char*>(cap->data), "body-markup") == 0) markup = true;
    g_list_free_full(caps, g_free);
    return markup;
}

using Click = std::function<void()>;

void on_action(NotifyNotification*, char*, gpointer data) { (*static_cast<Click*>(data))(); }
void free_click(gpointer data) { delete static_cast<Click*>(data); }

// The service has closed the toast: no click can come any more, so our keeping reference goes.
// Dropped from an idle callback, not inside libnotify's own signal emission.
void on_closed(NotifyNotification* notification, gpointer) {
    g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer object) -> gboolean {
        g_object_unref(object);
        return G_SOURCE_REMOVE;
    }, notification, nullptr);
}

void on_finalized(gpointer, GObject*) { g_live.fetch_sub(1); }

Status show_toast(const os::Toast& toast, std::function<void()> on_click);

} // namespace

std::size_t live_toasts() { return g_live.load(); }

Status LibnotifyToasts::show(const os::Toast& toast, std::function<void()> on_click) {
    if (g_proxy_made.load()) return show_toast(toast, std::move(on_click));
    std::lock_guard lock(g_first_mutex);
    if (notify_is_initted() == FALSE) notify_init(toast.app_name.c_str());
    auto shown = show_toast(toast, std::move(on_click));
    if (shown) g_proxy_made.store(true);
    return shown;
}

namespace {

Status show_toast(const os::Toast& toast, std::function<void()> on_click) {
    std::string body = toast.body;
    if (!body.empty() && service_reads_body_markup()) body = gtk::GCharPtr(g_markup_escape_text(body.c_str(), -1)).get();

    NotifyNotification* notification = notify_notification_new(toast.title.c_str(), body.c_str(), nullptr);
    g_live.fetch_add(1);
    g_object_weak_ref(G_OBJECT(notification), on_finalized, nullptr);
    notify_notification_set_app_name(notification, toast.app_name.c_str());
    notify_notification_set_hint_string(notification, "desktop-entry", toast.desktop_entry.c_str());
    notify_notification_set_timeout(notification, NOTIFY_EXPIRES_DEFAULT);
    notify_notification_add_action(notification, "default", "Open", on_action, new Click(std::move(on_click)), free_click);
    g_signal_connect(notification, "closed", G_CALLBACK(on_closed), nullptr);

    GError* raw = nullptr;
    if (notify_notification_show(notification, &raw) == FALSE) {
        gtk::GErrorPtr error(raw);
        g_object_unref(notification);
        return fail(error ? std::string(error->message) : std::string("the notification service refused the toast"));
    }
    // The reference stays with the toast until the service reports it closed (on_closed).
    return {};
}

} // namespace

} // namespace lumenfold::linux_notify
