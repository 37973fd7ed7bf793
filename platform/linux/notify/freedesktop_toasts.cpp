/*
 * Shows desktop notifications by calling org.freedesktop.Notifications over GDBus, never blocking.
 * show() wraps the toast in a Job and posts it to the default main context. There Service::start
 * reaches the session bus once, queuing jobs meanwhile, and watch subscribes to the service's
 * reports. send asks GetCapabilities when the toast has a body, and notify sends Notify;
 * ShownToasts then maps the answering sender and id to the click callback. Each pending call's Job
 * holds a shared_ptr to the Service, while signal subscriptions hold only weak_ptrs, so reports
 * arriving after the Service is gone do nothing.
 */
#include "platform/linux/notify/freedesktop_toasts.hpp"

#include "platform/linux/gtk/gobject_ptr.hpp"
#include "platform/linux/gtk/handover.hpp"
#include "platform/linux/notify/shown_toasts.hpp"

#include <gio/gio.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace lumenfold::linux_notify {
namespace {

// Used as both the bus name and the interface name in every call.
constexpr const char* NAME = "org.freedesktop.Notifications"; // the service's name and interface
constexpr const char* PATH = "/org/freedesktop/Notifications";

using Click = std::function<void()>;
using Done = std::function<void(Status)>;
using Service = FreedesktopToasts::Service;

// One toast from show() to its answer.
struct Job {
    std::shared_ptr<Service> service; // the state stays while the toast's call is out
    os::Toast toast;
    Click click;
    Done done;
};

void finish(Job& job, Status outcome) {
    // `done` may be empty, in which case the outcome is dropped.
    if (job.done) job.done(std::move(outcome));
}

// D-Bus strings are UTF-8 and GVariant refuses anything else.
std::string valid_utf8(const std::string& text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
    // g_utf8_make_valid replaces invalid byte sequences with the Unicode replacement character.
    return gtk::take_string(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
}

void on_bus(GObject*, GAsyncResult* result, gpointer data);
void on_capabilities(GObject* bus, GAsyncResult* result, gpointer data);
void on_notify_answer(GObject* bus, GAsyncResult* result, gpointer data);
void on_report(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* signal, GVariant* args,
               gpointer data);
void on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* args,
                      gpointer data);
void on_bus_closed(GDBusConnection*, gboolean, GError* error, gpointer data);

// What a subscription on the shared connection holds: the state while it lasts, and nothing after.
using WeakService = std::weak_ptr<Service>;
// Deletes a box made by weak_box; GDBus calls it when a subscription or signal handler goes away,
// and free_weak_closure adapts it to the closure-notify signature.
void free_weak(gpointer box) { delete static_cast<WeakService*>(box); }
void free_weak_closure(gpointer box, GClosure*) { free_weak(box); }

} // namespace

struct FreedesktopToasts::Service : std::enable_shared_from_this<Service> {
    // GDBus takes its timeouts as int milliseconds.
    explicit Service(std::chrono::milliseconds deadline) : deadline_ms(static_cast<int>(deadline.count())) {}
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    void start(std::unique_ptr<Job> job);
    void watch(gtk::GObjectPtr<GDBusConnection> connection);
    void send(std::unique_ptr<Job> job);
    void notify(std::unique_ptr<Job> job, bool body_markup);
    void bus_lost(const std::string& reason);
    // Recomputed after every change to `shown`, so other threads read a current count through the
    // atomic.
    void count() { live.store(shown.kept() + shown.out()); }
    // Each call allocates a fresh box whose ownership passes to GDBus, so each subscription frees
    // its own.
    gpointer weak_box() { return new WeakService(weak_from_this()); }

    const int deadline_ms;

    // Main context only.
    gtk::GObjectPtr<GDBusConnection> bus; // the session's shared connection, once reached
    // Stops a second g_bus_get while one is already out.
    bool reaching = false;                // the bus is being reached
    std::vector<std::unique_ptr<Job>> waiting_for_bus;
    std::vector<guint> subscriptions;
    gulong closed_handler = 0;
    ShownToasts shown;

    // Any thread.
    std::atomic<std::size_t> live{0};
    std::mutex lost_mutex; // guards `lost`
    // Set by on_connection_lost from any thread and read by bus_lost on the main context, hence
    // the mutex.
    std::function<void(const std::string&)> lost;
};

FreedesktopToasts::Service::~Service() {
    // Without a bus, watch never ran, so no subscriptions or handler exist to undo.
    if (!bus) return;
    // Unsubscribing makes GDBus free each subscription's weak box.
    for (const guint subscription : subscriptions) g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
    if (closed_handler != 0) g_signal_handler_disconnect(bus.get(), closed_handler);
}

void FreedesktopToasts::Service::start(std::unique_ptr<Job> job) {
    if (bus) {
        send(std::move(job));
        return;
    }
    waiting_for_bus.push_back(std::move(job));
    // exchange returns the old value: three show() calls before the bus arrives make one g_bus_get
    // and queue three jobs.
    if (std::exchange(reaching, true)) return;
    // The heap shared_ptr keeps the Service alive until on_bus takes it back.
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, new std::shared_ptr<Service>(shared_from_this()));
}

// Subscribes to the service's reports before any Notify call goes out on the connection: the bus
// takes the subscriptions in the order they were sent, ahead of the call. Reports are taken from
// any sender and matched by sender (see ShownToasts): a subscription to the service's well-known
// name may drop those that a new owner sends before its name is learnt.
void FreedesktopToasts::Service::watch(gtk::GObjectPtr<GDBusConnection> connection) {
    bus = std::move(connection);
    // GDBus ends the process (SIGTERM) when the shared connection closes; losing the session bus
    // costs this program its toasts only.
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
    // The "closed" handler gets its own weak box, freed through free_weak_closure when it is
    // disconnected.
    closed_handler = g_signal_connect_data(bus.get(), "closed", G_CALLBACK(on_bus_closed), weak_box(),
                                           free_weak_closure, G_CONNECT_DEFAULT);
    for (const char* signal : {"ActionInvoked", "NotificationClosed"})
        subscriptions.push_back(g_dbus_connection_signal_subscribe(bus.get(), nullptr, NAME, signal, PATH, nullptr,
                                                                   G_DBUS_SIGNAL_FLAGS_NONE, on_report, weak_box(),
                                                                   free_weak));
    // The NAME argument filter limits this to owner changes of the notification name.
    subscriptions.push_back(g_dbus_connection_signal_subscribe(
        bus.get(), "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus", NAME,
        G_DBUS_SIGNAL_FLAGS_NONE, on_owner_changed, weak_box(), free_weak));
}

// A body is escaped only for a service that reads markup in it, and which one takes the toast can
// change between two toasts: so each toast with a body asks first.
void FreedesktopToasts::Service::send(std::unique_ptr<Job> job) {
    // With no body there is no markup to decide, so Notify goes out at once.
    if (job->toast.body.empty()) {
        notify(std::move(job), false);
        return;
    }
    g_dbus_connection_call(bus.get(), NAME, PATH, NAME, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                           G_DBUS_CALL_FLAGS_NONE, deadline_ms, nullptr, on_capabilities, job.release());
}

void FreedesktopToasts::Service::notify(std::unique_ptr<Job> job, bool body_markup) {
    const os::Toast& toast = job->toast;
    std::string body = valid_utf8(toast.body);
    // Escaping comes after validation, so a markup-reading service shows "a<b" literally, from
    // a&lt;b.
    if (body_markup) body = gtk::take_string(g_markup_escape_text(body.c_str(), -1));
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // "default" is the action on_report treats as a click; "Open" is its label.
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", "Open");
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(valid_utf8(toast.desktop_entry).c_str()));
    auto message = gtk::adopt(g_dbus_message_new_method_call(NAME, PATH, NAME, "Notify"));
    // The Notify arguments are: app name, replaces-id 0 for a new toast, an empty icon, summary,
    // body, actions, hints and timeout.
    g_dbus_message_set_body(message.get(), g_variant_new("(susssasa{sv}i)", valid_utf8(toast.app_name).c_str(), 0u, "",
                                                         valid_utf8(toast.title).c_str(), body.c_str(), &actions,
                                                         &hints, -1 /* the service's default duration */));
    // Counts the call as out before it is sent; on_notify_answer balances it with answered() or
    // unanswered().
    shown.sending();
    count();
    // A raw message and reply is used rather than a plain call, so the reply's sender (the
    // service's unique name) can be read for matching its reports.
    g_dbus_connection_send_message_with_reply(bus.get(), message.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, deadline_ms,
                                              nullptr, nullptr, on_notify_answer, job.release());
}

void FreedesktopToasts::Service::bus_lost(const std::string& reason) {
    // Every tracked toast is dropped, and live falls to zero.
    shown.clear();
    count();
    std::function<void(const std::string&)> told;
    {
        std::lock_guard lock(lost_mutex);
        // The callback is copied under the lock and run outside it, so it may call
        // on_connection_lost without deadlocking.
        told = lost;
    }
    if (told) told(reason);
}

namespace {

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
    // Takes back the heap shared_ptr made in start.
    std::unique_ptr<std::shared_ptr<Service>> service(static_cast<std::shared_ptr<Service>*>(data));
    Service& state = **service;
    // Cleared first, so after a failure the next start() tries g_bus_get again, since `bus` stays
    // null.
    state.reaching = false;
    gtk::GErrorPtr error;
    auto bus = gtk::adopt(g_bus_get_finish(result, error.out()));
    // The whole queue is taken; on failure each queued job is finished with the error.
    auto waiting = std::exchange(state.waiting_for_bus, {});
    if (!bus) {
        for (auto& job : waiting) finish(*job, fail(gtk::error_text(error.get(), "no session bus")));
        return;
    }
    state.watch(std::move(bus));
    // Sends come after watch, so the subscriptions reach the bus ahead of any Notify.
    for (auto& job : waiting) state.send(std::move(job));
}

void on_capabilities(GObject* bus, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Job> job(static_cast<Job*>(data));
    gtk::GErrorPtr error;
    // A refusal or a timeout after deadline_ms fails the toast without any Notify call.
    gtk::GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, error.out()));
    if (!reply) {
        finish(*job, fail(gtk::error_text(error.get(), "the notification service refused the toast")));
        return;
    }
    bool markup = false;
    gtk::GVariantPtr capabilities(g_variant_get_child_value(reply.get(), 0));
    gsize count = 0;
    // g_variant_get_strv returns strings borrowed from the variant, so only the array is freed.
    const gchar** names = g_variant_get_strv(capabilities.get(), &count);
    for (gsize i = 0; i < count; ++i)
        if (std::strcmp(names[i], "body-markup") == 0) markup = true;
    g_free(static_cast<gpointer>(names));
    // The shared_ptr is copied out before the job is moved into notify, keeping the Service alive
    // through the call.
    auto service = job->service;
    service->notify(std::move(job), markup);
}

void on_notify_answer(GObject* bus, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Job> job(static_cast<Job*>(data));
    Service& state = *job->service;
    gtk::GErrorPtr error;
    auto answer =
        gtk::adopt(g_dbus_connection_send_message_with_reply_finish(G_DBUS_CONNECTION(bus), result, error.out()));
    // An error reply becomes a GError and is treated as no answer.
    if (answer && g_dbus_message_to_gerror(answer.get(), error.out())) answer.reset();
    GVariant* body = answer ? g_dbus_message_get_body(answer.get()) : nullptr;
    const gchar* sender = answer ? g_dbus_message_get_sender(answer.get()) : nullptr;
    if (body == nullptr || !g_variant_is_of_type(body, G_VARIANT_TYPE("(u)")) || sender == nullptr) {
        state.shown.unanswered();
        state.count();
        finish(*job, fail(gtk::error_text(error.get(), "the notification service refused the toast")));
        return;
    }
    std::uint32_t id = 0;
    g_variant_get(body, "(u)", &id);
    // answered() may hand back a click to run at once; it runs after `done`, so the caller learns
    // of the toast before its click.
    auto click_now = state.shown.answered(sender, id, std::move(job->click));
    state.count();
    finish(*job, {});
    if (click_now) (*click_now)();
}

void on_report(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* signal, GVariant* args,
               gpointer data) {
    auto service = static_cast<WeakService*>(data)->lock();
    // A failed lock means the Service is gone, and the report is ignored.
    if (!service || sender == nullptr) return;
    std::uint32_t id = 0;
    if (std::strcmp(signal, "ActionInvoked") == 0 && g_variant_is_of_type(args, G_VARIANT_TYPE("(us)"))) {
        const gchar* action = nullptr;
        g_variant_get(args, "(u&s)", &id, &action);
        // Only the "default" action counts as a click; other action keys are ignored.
        if (std::strcmp(action, "default") != 0) return;
        auto click = service->shown.clicked(sender, id);
        service->count();
        if (click) (*click)();
    } else if (std::strcmp(signal, "NotificationClosed") == 0 && g_variant_is_of_type(args, G_VARIANT_TYPE("(uu)"))) {
        std::uint32_t reason = 0;
        g_variant_get(args, "(uu)", &id, &reason);
        // The close reason is read but not used: any close removes the toast.
        service->shown.closed(sender, id);
        service->count();
    }
}

// A service that leaves the bus reports nothing more on its toasts: they go.
void on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* args,
                      gpointer data) {
    auto service = static_cast<WeakService*>(data)->lock();
    if (!service || !g_variant_is_of_type(args, G_VARIANT_TYPE("(sss)"))) return;
    const gchar *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
    g_variant_get(args, "(&s&s&s)", &name, &old_owner, &new_owner);
    // An empty old owner means the name was just taken, so there is nothing to drop.
    if (*old_owner == '\0') return;
    // Toasts are keyed by the sender's unique name, so those of the departing owner are removed.
    service->shown.left(old_owner);
    service->count();
}

// "closed" comes on the context of whichever thread made the shared connection: the loss is
// carried to the main context, where the toasts' state is.
struct Loss {
    WeakService service;
    std::string reason;
};

void on_bus_closed(GDBusConnection*, gboolean, GError* error, gpointer data) {
    // Holds only a weak copy, so the posted loss does not keep the Service alive.
    auto* loss = new Loss{*static_cast<WeakService*>(data), gtk::error_text(error, "the connection was closed")};
    gtk::handing_over(loss);
    g_idle_add(
        [](gpointer posted) -> gboolean {
            gtk::taken_over(posted);
            std::unique_ptr<Loss> loss(static_cast<Loss*>(posted));
            // If the Service went away before the idle ran, nothing is reported.
            if (auto service = loss->service.lock()) service->bus_lost(loss->reason);
            return G_SOURCE_REMOVE;
        },
        loss);
}

} // namespace

FreedesktopToasts::FreedesktopToasts(std::chrono::milliseconds deadline)
    : m_service(std::make_shared<Service>(deadline)) {}

FreedesktopToasts::~FreedesktopToasts() = default;

void FreedesktopToasts::show(const os::Toast& toast, std::function<void()> on_click, std::function<void(Status)> done) {
    // The Job copies the toast and shares m_service, so the Service outlives this object while the
    // job is pending.
    auto* job = new Job{m_service, toast, std::move(on_click), std::move(done)};
    gtk::handing_over(job);
    // g_idle_add may be called from any thread and runs the lambda once on the default main
    // context.
    g_idle_add(
        [](gpointer posted) -> gboolean {
            gtk::taken_over(posted);
            std::unique_ptr<Job> job(static_cast<Job*>(posted));
            // Copied out because the job itself is moved into start.
            auto service = job->service;
            service->start(std::move(job));
            return G_SOURCE_REMOVE;
        },
        job);
}

void FreedesktopToasts::on_connection_lost(std::function<void(const std::string& reason)> lost) {
    std::lock_guard lock(m_service->lost_mutex);
    m_service->lost = std::move(lost);
}

// An atomic read, kept current by count() on the main context.
std::size_t FreedesktopToasts::live() const { return m_service->live.load(); }

} // namespace lumenfold::linux_notify
