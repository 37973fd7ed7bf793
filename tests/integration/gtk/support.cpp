/*
 * Drives the default GLib main context for tests that wait on GTK and WebKit. spin_until is the
 * loop everything else builds on: page_value starts a script in a window's web view and spins
 * until its callback has run, and wait_for_page polls page_value until an expression is truthy.
 * backend() makes the one backend lazily, ScopedEnv undoes environment changes in reverse, and
 * close_all_windows drops each window's handler, closes it and spins until the backend lists none.
 */
#include "tests/integration/gtk/support.hpp"

#include "platform/linux/gtk/gobject_ptr.hpp"
#include "platform/linux/gtk/gtk_backend.hpp"
#include "platform/linux/gtk/gtk_window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace lumenfold::gtk_test {

bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // The deadline is checked only after done() fails, so a condition that already holds
        // returns true even with a zero limit.
        if (std::chrono::steady_clock::now() > deadline) return false;
        // A non-blocking iteration returning FALSE means nothing was dispatched; the short sleep
        // keeps the loop from busy-spinning.
        if (g_main_context_iteration(nullptr, FALSE) == FALSE)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void spin_pending() {
    // Dispatches until nothing is pending; a source that keeps firing would keep this loop
    // running.
    while (g_main_context_iteration(nullptr, FALSE) != FALSE) {}
}

std::optional<nlohmann::json> page_value(shell::Window& window, const std::string& script) {
    WebKitWebView* view = gtk::web_view_of(window);
    if (view == nullptr) return std::nullopt;
    struct Outcome {
        bool finished = false;
        std::optional<nlohmann::json> value;
    };
    // Shared with the callback, which may come after this function gave up waiting.
    auto outcome = std::make_shared<Outcome>();
    // An async function body, so a test may await inside it; its promise is awaited here.
    const std::string body = "return (async () => { return (" + script + "); })();";
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes ownership of the heap shared_ptr passed as user data, so it is freed on every
            // path through the callback while the Outcome stays alive for whichever side still
            // holds it.
            std::unique_ptr<std::shared_ptr<Outcome>> holder(static_cast<std::shared_ptr<Outcome>*>(data));
            auto& out = **holder;
            GError* raw = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &raw);
            gtk::GErrorPtr error(raw);
            if (value != nullptr) {
                // undefined has no JSON form, so it becomes JSON null rather than no value.
                if (jsc_value_is_undefined(value)) {
                    out.value = nlohmann::json();
                } else {
                    auto text = gtk::take_string(jsc_value_to_json(value, 0));
                    try {
                        // A parse failure leaves value empty, which the caller reads as no result.
                        out.value = nlohmann::json::parse(text);
                    } catch (const nlohmann::json::exception&) {}
                }
                g_object_unref(value);
            }
            // Set even when the call failed, so the wait ends early; value is then left empty.
            out.finished = true;
        },
        new std::shared_ptr<Outcome>(outcome));
    // After 30 s the empty value is returned; a late callback still writes into the shared Outcome
    // and nothing reads it.
    spin_until([&] { return outcome->finished; }, std::chrono::seconds(30));
    return outcome->value;
}

bool wait_for_page(shell::Window& window, const std::string& expression) {
    return spin_until([&] {
        // The !!( ) wrapper turns JavaScript truthiness into a boolean, so a non-empty
        // document.title counts as true.
        auto value = page_value(window, "!!(" + expression + ")");
        if (value && value->is_boolean() && value->get<bool>()) return true;
        // Polls at most every 20 ms, within spin_until's default 30 s limit.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return false;
    });
}

shell::Backend& backend() {
    // A function-local static is made on the first call only; failure aborts because no test can
    // run without it.
    static std::unique_ptr<shell::Backend> made = [] {
        auto result = gtk::make_gtk_backend();
        if (!result) {
            std::fprintf(stderr, "%s\n", result.error().c_str());
            std::abort();
        }
        return std::move(*result);
    }();
    return *made;
}

ScopedEnv::~ScopedEnv() {
    // Restoring in reverse undoes repeated sets of one name correctly: X unset, then set to a,
    // then to b saves (X, none) and (X, a), so a is put back first and then X is unset.
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
        if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
        else unsetenv(it->first.c_str());
    }
}

void ScopedEnv::set(const std::string& name, std::optional<std::string> value) {
    const char* old = std::getenv(name.c_str());
    // The old value is captured before any change, with none meaning the variable was unset.
    m_saved.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
}

void close_all_windows() {
    for (auto& window : backend().windows()) {
        // An empty handler replaces the window's event hook before closing, so no handler can
        // refuse the close.
        window->on_event({});
        (void)window->close();
    }
    // Closing may finish later on the main loop, so this waits up to 10 s for the backend's list
    // to empty.
    spin_until([] { return backend().windows().empty(); }, std::chrono::seconds(10));
}

} // namespace lumenfold::gtk_test
