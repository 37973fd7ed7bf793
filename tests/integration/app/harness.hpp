#pragma once

// The running application that these tests drive.
//
// main() builds the real App (lib::make_builder) on the GTK backend, with the Linux OS
// facilities and fake input and screens, and runs its main loop on the main thread, exactly as
// the program does. When the loop is ready (the set-up step has built the main window), a driver
// thread runs the tests; at their end it asks the application to exit with the tests' status.
//
// So a test never spins the main loop itself: it waits on the driver thread, and whatever must
// touch GTK or WebKit is posted to the main thread (on_main) and waited for. Pages are read by
// evaluating an async function in the page's main world — the world of the page's own scripts —
// and awaiting its promise, so a test sees what the page sees.
//
// One application serves the whole program; ctest runs every test in a program of its own, and
// the fixture in host_site.hpp puts the state back to "no host chosen" before each test, so the
// tests also hold when run together in any order.

#include "platform/shell/app.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

namespace lumenfold::app_test {

using Json = nlohmann::json;

class Harness {
public:
    explicit Harness(shell::App& app) : m_app(app) {}

    shell::App& app() { return m_app; }

    // Runs `task` on the main thread and waits for it.
    void run_on_main(std::function<void()> task);

    template <class F>
    auto on_main(F f) -> decltype(f()) {
        using R = decltype(f());
        if constexpr (std::is_void_v<R>) {
            run_on_main(std::move(f));
        } else {
            std::optional<R> out;
            run_on_main([&] { out.emplace(f()); });
            return std::move(*out);
        }
    }

    // Evaluates `expression` in the main world of the page of window `label`, inside an async
    // function (so it may await), and answers the JSON of its settled value; none when the window
    // or page is gone, the script threw, or the value never settled.
    std::optional<Json> page_value(const std::string& label, const std::string& expression);

    // Waits until the page's `expression` is truthy; answers whether it became so.
    bool wait_for_page(const std::string& label, const std::string& expression);

    // Navigates window `label` to `url` and waits until that page has loaded.
    bool load(const std::string& label, const std::string& url);

    // Calls the shell's page-side invoke from the page of `label` and answers how it settled:
    // {"ok": true, "value": …} or {"ok": false, "error": "text"}.
    std::optional<Json> invoke(const std::string& label, const std::string& command, const Json& args = Json::object());

    // Whether window `label`'s web view is loading a page (from the start of a navigation until
    // it has finished or failed).
    bool is_loading(const std::string& label);

    // The top-level address of window `label`'s page, "" when there is no such window.
    std::string url_of(const std::string& label);

private:
    shell::App& m_app;
};

// The harness of this test program (made in main before the tests run).
Harness& harness();
void set_harness(Harness* harness);

// JavaScript text of `value`, for building expressions.
std::string js(const Json& value);

// Whether the program runs in a network namespace of its own. The program whose tests serve the
// network helper's fixed control port defines it to answer true; the others keep this default.
bool own_network_namespace();

} // namespace lumenfold::app_test
