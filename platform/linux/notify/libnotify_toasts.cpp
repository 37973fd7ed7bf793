#include "platform/linux/notify/libnotify_toasts.hpp"

#include "platform/linux/gtk/gobject_ptr.hpp"
#include "platform/linux/gtk/handover.hpp"
#include "platform/linux/notify/service_owners.hpp"

#include <gio/gio.h>
#include <libnotify/notify.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace lumenfold::linux_notify {
namespace {

using Click = std::function<void()>;

constexpr const char* SERVICE = "org.freedesktop.Notifications";
constexpr const char* SERVICE_PATH = "/org/freedesktop/Notifications";

std::atomic<std::size_t> g_live{0};

// libnotify makes its one bus proxy lazily and without a lock: toasts shown at once before the
// first success could each make one, and a toast tied to a lost proxy gets its reports after it
// is gone. So toasts go one at a time until one has been shown (the proxy exists from then on).
std::mutex g_first_mutex;
std::atomic<bool> g_proxy_made{false};

// The service's click and close reports are matched to our toasts here rather than by libnotify.
// libnotify matches a report against the id it has read from the Notify reply, on the thread that
// showed the toast, while the report is handled on the main context: a click that comes soon
// after the toast (a busy machine, a fast user or service) is handled before the id is known and
// libnotify drops it, and a close dropped the same way would keep the toast for ever. Everything
// below runs on the default main context, where the reports, the service's owners and the shown
// toasts' ids all arrive, so a report for an id not yet known is kept until that id comes.
//
// A toast is known by the service's unique bus name and its id: a restarted service numbers its
// toasts afresh, and a report from any other sender is no report on our toast.
using Key = std::pair<std::string, std::uint32_t>;

struct Shown {
    NotifyNotification* notification = nullptr; // our keeping reference
    Click click;
};
std::map<Key, Shown> g_shown;

struct Early {
    bool clicked = false;
    bool closed = false;
};
// Reports for toasts that no show has claimed yet. Kept only while a toast is being shown, since
// only then can one of them be ours; reports on other programs' toasts come here too, so beyond
// one per toast being shown only a few are kept.
std::map<Key, Early> g_early;
constexpr std::size_t EARLY_SPARE = 64;
// Toasts between their Notify call and their claim. Raised by the showing thread before the
// call goes out, so a report that is handled before the claim finds it raised.
std::atomic<int> g_in_flight{0};

GDBusConnection* g_bus = nullptr; // the session connection, once watched (under g_first_mutex)
ServiceOwners g_owners;

// The keeping reference goes from an idle callback, never inside a signal emission that may
// still be handing the object to libnotify's own handlers.
void release(NotifyNotification* notification) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer object) -> gboolean {
            g_object_unref(object);
            return G_SOURCE_REMOVE;
        },
        notification, nullptr);
}

Early& early_report(const Key& key) {
    const auto limit = EARLY_SPARE + static_cast<std::size_t>(std::max(g_in_flight.load(), 0));
    if (g_early.size() >= limit && !g_early.contains(key)) g_early.erase(g_early.begin());
    return g_early[key];
}

void on_report(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* signal, GVariant* args,
               gpointer) {
    Key key{sender != nullptr ? sender : "", 0};
    if (std::strcmp(signal, "ActionInvoked") == 0 && g_variant_is_of_type(args, G_VARIANT_TYPE("(us)"))) {
        const gchar* action = nullptr;
        g_variant_get(args, "(u&s)", &key.second, &action);
        if (std::strcmp(action, "default") != 0) return;
        if (auto shown = g_shown.find(key); shown != g_shown.end()) {
            // A copy: the click may show a window, and nothing it does may pull the entry away.
            Click click = shown->second.click;
            click();
        } else if (g_in_flight.load() > 0) {
            early_report(key).clicked = true;
        }
    } else if (std::strcmp(signal, "NotificationClosed") == 0 && g_variant_is_of_type(args, G_VARIANT_TYPE("(uu)"))) {
        std::uint32_t reason = 0;
        g_variant_get(args, "(uu)", &key.second, &reason);
        if (auto shown = g_shown.find(key); shown != g_shown.end()) {
            release(shown->second.notification);
            g_shown.erase(shown);
        } else if (g_in_flight.load() > 0) {
            early_report(key).closed = true;
        }
    }
}

// A service that leaves the bus reports nothing more on its toasts: they go.
void on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* args,
                      gpointer) {
    if (!g_variant_is_of_type(args, G_VARIANT_TYPE("(sss)"))) return;
    const gchar *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
    g_variant_get(args, "(&s&s&s)", &name, &old_owner, &new_owner);
    g_owners.learn(new_owner);
    if (*old_owner == '\0') return;
    for (auto shown = g_shown.begin(); shown != g_shown.end();) {
        if (shown->first.first != old_owner) {
            ++shown;
            continue;
        }
        release(shown->second.notification);
        shown = g_shown.erase(shown);
    }
    std::erase_if(g_early, [&](const auto& entry) { return entry.first.first == old_owner; });
}

// A toast from its Notify call to its settling on the main context.
struct Claim {
    std::uint64_t owners_before = 0;            // g_owners.learnt() before the Notify call went out
    NotifyNotification* notification = nullptr; // none when the show failed
    Click click;
    gulong closed_handler = 0;
    std::uint32_t closed_id = 0; // the id libnotify had when it saw the toast closed (main context)
};

// The toast's id is read on the main context, never on the showing thread: libnotify handles the
// service's reports there too, and one that closes the toast sets the notification's id back to 0
// right after the "closed" signal, so a read on the showing thread after the Notify answer can
// find 0 instead of the id the service gave. Here, either libnotify has not seen the close yet
// (the id is the service's, written before the claim was posted) or it has, and "closed" kept the
// id it had then.
void on_closed_by_libnotify(NotifyNotification* notification, gpointer data) {
    gint id = 0;
    g_object_get(notification, "id", &id, nullptr);
    static_cast<Claim*>(data)->closed_id = static_cast<std::uint32_t>(id);
}

std::uint32_t toast_id(const Claim& claim) {
    gint id = 0;
    g_object_get(claim.notification, "id", &id, nullptr);
    return id != 0 ? static_cast<std::uint32_t>(id) : claim.closed_id;
}

gboolean settle(gpointer data) {
    gtk::taken_over(data);
    std::unique_ptr<Claim> claim(static_cast<Claim*>(data));
    if (claim->notification != nullptr) {
        g_signal_handler_disconnect(claim->notification, claim->closed_handler);
        // A toast whose service cannot be told (the name changed hands while it was being shown)
        // or has left goes: no report on it could be matched.
        const auto service = g_owners.answered(claim->owners_before);
        const Key key{service.value_or(""), toast_id(*claim)};
        Early early;
        if (auto found = g_early.find(key); service && found != g_early.end()) {
            early = found->second;
            g_early.erase(found);
        }
        if (early.clicked) claim->click();
        if (!service || early.closed) release(claim->notification);
        else g_shown[key] = Shown{claim->notification, std::move(claim->click)};
    }
    if (g_in_flight.fetch_sub(1) == 1) g_early.clear();
    return G_SOURCE_REMOVE;
}

std::mutex g_lost_mutex; // guards g_on_bus_lost
std::function<void(const std::string&)> g_on_bus_lost;

void on_bus_closed(GDBusConnection*, gboolean, GError* error, gpointer) {
    std::function<void(const std::string&)> lost;
    {
        std::lock_guard lock(g_lost_mutex);
        lost = g_on_bus_lost;
    }
    if (lost) lost(error != nullptr ? error->message : "the connection was closed");
}

// Subscribes to the service's reports on the session connection that libnotify's proxy uses, so
// the subscriptions are in place before any Notify call goes out on it. The reports are handled
// on the calling thread's default context: this thread pushes none, so that is the main context.
// Reports are taken from any sender and matched by sender (see Key): a subscription to the
// service's well-known name may drop those that a new owner sends before its name is learnt.
Status watch_reports() {
    GError* raw = nullptr;
    g_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
    if (g_bus == nullptr) {
        gtk::GErrorPtr error(raw);
        return fail(error ? std::string(error->message) : std::string("no session bus"));
    }
    // GDBus ends the process (SIGTERM) when the shared connection closes; losing the session bus
    // costs this program its toasts only. libnotify's proxy uses this same connection.
    g_dbus_connection_set_exit_on_close(g_bus, FALSE);
    g_signal_connect(g_bus, "closed", G_CALLBACK(on_bus_closed), nullptr);
    for (const char* signal : {"ActionInvoked", "NotificationClosed"})
        g_dbus_connection_signal_subscribe(g_bus, nullptr, SERVICE, signal, SERVICE_PATH, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, on_report, nullptr, nullptr);
    g_dbus_connection_signal_subscribe(g_bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                                       "/org/freedesktop/DBus", SERVICE, G_DBUS_SIGNAL_FLAGS_NONE, on_owner_changed,
                                       nullptr, nullptr);
    // The owner at the start, answered on the main context after the owner changes that came
    // before it and ahead of the first Notify answer; the changes after it follow.
    g_dbus_connection_call(
        g_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
        g_variant_new("(s)", SERVICE), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* bus, GAsyncResult* result, gpointer) {
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
            const gchar* owner = ""; // nobody owns the name
            if (reply != nullptr) g_variant_get(reply, "(&s)", &owner);
            g_owners.learn(owner);
            if (reply != nullptr) g_variant_unref(reply);
        },
        nullptr);
    // The connection is the process's shared one and the subscriptions last as long as it does.
    return {};
}

// Whether the service renders markup in bodies (then `<b>&` must be escaped to show as typed).
bool service_reads_body_markup() {
    GList* caps = notify_get_server_caps();
    bool markup = false;
    for (GList* cap = caps; cap != nullptr; cap = cap->next)
        if (std::strcmp(static_cast<const char*>(cap->data), "body-markup") == 0) markup = true;
    g_list_free_full(caps, g_free);
    return markup;
}

// libnotify sends a toast's actions only with a callback; ours run from on_report instead.
void ignore_action(NotifyNotification*, char*, gpointer) {}

void on_finalized(gpointer, GObject*) { g_live.fetch_sub(1); }

Status show_toast(const os::Toast& toast, Click on_click) {
    std::string body = toast.body;
    if (!body.empty() && service_reads_body_markup())
        body = gtk::GCharPtr(g_markup_escape_text(body.c_str(), -1)).get();

    NotifyNotification* notification = notify_notification_new(toast.title.c_str(), body.c_str(), nullptr);
    g_live.fetch_add(1);
    g_object_weak_ref(G_OBJECT(notification), on_finalized, nullptr);
    notify_notification_set_app_name(notification, toast.app_name.c_str());
    notify_notification_set_hint_string(notification, "desktop-entry", toast.desktop_entry.c_str());
    notify_notification_set_timeout(notification, NOTIFY_EXPIRES_DEFAULT);
    notify_notification_add_action(notification, "default", "Open", ignore_action, nullptr, nullptr);

    auto claim = std::make_unique<Claim>();
    claim->closed_handler = g_signal_connect(notification, "closed", G_CALLBACK(on_closed_by_libnotify), claim.get());
    g_in_flight.fetch_add(1);
    claim->owners_before = g_owners.learnt();
    GError* raw = nullptr;
    Status shown;
    if (notify_notification_show(notification, &raw) == FALSE) {
        gtk::GErrorPtr error(raw);
        g_signal_handler_disconnect(notification, claim->closed_handler);
        g_object_unref(notification);
        shown = fail(error ? std::string(error->message) : std::string("the notification service refused the toast"));
    } else {
        claim->notification = notification; // the reference stays with the toast until it is closed
        claim->click = std::move(on_click);
    }
    gtk::handing_over(claim.get());
    g_idle_add_full(G_PRIORITY_DEFAULT, settle, claim.release(), nullptr);
    return shown;
}

} // namespace

std::size_t live_toasts() { return g_live.load(); }

void LibnotifyToasts::on_connection_lost(std::function<void(const std::string&)> lost) {
    std::lock_guard lock(g_lost_mutex);
    g_on_bus_lost = std::move(lost);
}

Status LibnotifyToasts::show(const os::Toast& toast, std::function<void()> on_click) {
    if (g_proxy_made.load()) return show_toast(toast, std::move(on_click));
    std::lock_guard lock(g_first_mutex);
    if (!g_proxy_made.load()) {
        if (notify_is_initted() == FALSE) notify_init(toast.app_name.c_str());
        if (g_bus == nullptr) {
            if (auto watching = watch_reports(); !watching) return watching;
        }
    }
    auto shown = show_toast(toast, std::move(on_click));
    if (shown) g_proxy_made.store(true);
    return shown;
}

} // namespace lumenfold::linux_notify
