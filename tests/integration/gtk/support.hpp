#pragma once

// Helpers shared by the GTK tests: spinning the main loop until something holds, reading a
// page's state, and one backend per test program whose hooks each test fills in.

#include "platform/shell/backend.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumenfold::gtk_test {

// Runs the main loop until `done` holds or `limit` passes; answers whether it held. The limit
// only keeps a broken test from hanging; no test measures time with it.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30));
// Runs the main loop for whatever is pending now.
void spin_pending();

// Evaluates `script` in the page's main world and answers its value as JSON (a promise is
// awaited), or none when it threw or did not finish.
std::optional<nlohmann::json> page_value(shell::Window& window, const std::string& script);

// Waits until the page's `expression` is truthy; answers whether it became so.
bool wait_for_page(shell::Window& window, const std::string& expression);

// The backend of this test program, made once.
shell::Backend& backend();

// Sets (or, with none, unsets) environment variables for one test and puts the old values back.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv();
    void set(const std::string& name, std::optional<std::string> value);

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Closes every window for good (their handlers are dropped first, so nothing prevents it).
void close_all_windows();

} // namespace lumenfold::gtk_test
