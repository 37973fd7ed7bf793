#include "tests/integration/app/harness.hpp"

#include "platform/linux/gtk/gobject_ptr.hpp"
#include "platform/linux/gtk/gtk_window.hpp"

#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace lumenfold::app_test {
namespace {

using namespace std::chrono_literals;

// Only keeps a broken test from hanging for ever; no test measures time with it.
constexpr auto GUARD = 30s;

Harness* g_harness = nullptr;

struct Pending {
    std::promise<std::optional<Json>> promise;
};

void finish_call(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<Pending>> pending(static_cast<std::shared_ptr<Pending>*>(data));
    GError* raw = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &raw);
    gtk::GErrorPtr error(raw);
    std::optional<Json> out;
    if (value != nullptr) {
        if (jsc_value_is_undefined(value)) {
            out = Json();
        } else {
            const auto text = gtk::take_string(jsc_value_to_json(value, 0));
            try {
                out = Json::parse(text);
            } catch (const Json::exception&) {}
        }
        g_object_unref(value);
    }
    (*pending)->promise.set_value(std::move(out));
}

} // namespace

Harness& harness() {
    if (g_harness == nullptr) {
        std::fprintf(stderr, "the application is not running\n");
        std::abort();
    }
    return *g_harness;
}

void set_harness(Harness* harness) { g_harness = harness; }

std::string js(const Json& value) { return value.dump(); }

void Harness::run_on_main(std::function<void()> task) {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    m_app.backend().post([task = std::move(task), done] {
        task();
        done->set_value();
    });
    // The main loop runs for as long as the tests do, so this always comes back.
    finished.wait();
}

std::optional<Json> Harness::page_value(const std::string& label, const std::string& expression) {
    auto pending = std::make_shared<Pending>();
    auto answered = pending->promise.get_future();
    const std::string body = "return (async () => { return (" + expression + "); })();";
    m_app.backend().post([this, label, body, pending] {
        auto window = m_app.window(label);
        WebKitWebView* view = window ? gtk::web_view_of(*window) : nullptr;
        if (view == nullptr) {
            pending->promise.set_value(std::nullopt);
            return;
        }
        webkit_web_view_call_async_javascript_function(view, body.c_str(), static_cast<gssize>(body.size()), nullptr,
                                                       nullptr, nullptr, nullptr, finish_call,
                                                       new std::shared_ptr<Pending>(pending));
    });
    if (answered.wait_for(GUARD) != std::future_status::ready) return std::nullopt;
    return answered.get();
}

bool Harness::wait_for_page(const std::string& label, const std::string& expression) {
    const auto deadline = std::chrono::steady_clock::now() + GUARD;
    while (std::chrono::steady_clock::now() < deadline) {
        auto value = page_value(label, "!!(" + expression + ")");
        if (value && value->is_boolean() && value->get<bool>()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

bool Harness::load(const std::string& label, const std::string& url) {
    auto window = m_app.window(label);
    if (!window) return false;
    // A load still under way (the set-up step's first page, say) would replace the marked page.
    const auto deadline = std::chrono::steady_clock::now() + GUARD;
    while (!on_main([&] {
        WebKitWebView* view = gtk::web_view_of(*window);
        return view != nullptr && webkit_web_view_is_loading(view) == FALSE;
    })) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    // Marks the page shown now, so that a load of the address it already has is not mistaken
    // for the old page (which may still answer until the new one commits).
    (void)page_value(label, "window.__harness_old_page = true");
    if (!window->navigate(url)) return false;
    return wait_for_page(label, "window.__harness_old_page !== true && location.href === " + js(url) +
                                    " && document.readyState === 'complete'");
}

std::optional<Json> Harness::invoke(const std::string& label, const std::string& command, const Json& args) {
    return page_value(label, "window.__LUMENFOLD__.core.invoke(" + js(command) + ", " + js(args) +
                                 ").then((value) => ({ok: true, value}), (error) => ({ok: false, error}))");
}

bool Harness::is_loading(const std::string& label) {
    auto window = m_app.window(label);
    if (!window) return false;
    return on_main([&] {
        WebKitWebView* view = gtk::web_view_of(*window);
        return view != nullptr && webkit_web_view_is_loading(view) != FALSE;
    });
}

std::string Harness::url_of(const std::string& label) {
    auto window = m_app.window(label);
    if (!window) return "";
    auto url = window->url();
    return url ? *url : "";
}

} // namespace lumenfold::app_test
