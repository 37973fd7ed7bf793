#pragma once

// A test fixture whose backend hooks record what the backend reports, and whose page calls a
// test answers through `answer_call`.

#include "platform/shell/backend.hpp"
#include "tests/integration/gtk/support.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace lumenfold::gtk_test {

inline constexpr const char* TEST_KEY = "k3y-\"quoted\"-\\-7f";

class HooksTest : public ::testing::Test {
protected:
    void SetUp() override {
        shell::BackendHooks hooks;
        hooks.on_page_call = [this](shell::PageCall call) {
            if (answer_call) answer_call(call);
            calls.push_back(std::move(call));
        };
        hooks.on_page_replaced = [this](const std::string& label) { pages_replaced.push_back(label); };
        hooks.on_last_window_closed = [this] { ++last_closed; };
        hooks.serve_asset = [this](std::string_view path) -> Result<std::pair<std::string, std::string>> {
            served.emplace_back(path);
            auto it = assets.find(std::string(path));
            if (it == assets.end()) return fail("asset not found: " + std::string(path));
            return it->second;
        };
        hooks.page_api_scripts = page_api_scripts();
        hooks.invoke_key = TEST_KEY;
        hooks.names = names();
        backend().install(std::move(hooks));
    }

    void TearDown() override { close_all_windows(); }

    // The page API scripts this fixture installs: the real one.
    static std::vector<std::string> page_api_scripts();
    // The names those scripts use: the program's.
    static shell::ShellNames names();

    std::shared_ptr<shell::Window> open(const std::string& label, const std::string& url, bool visible = true) {
        shell::WindowOptions options;
        options.label = label;
        options.url = url;
        options.title = label;
        options.visible = visible;
        auto window = backend().create_window(options);
        EXPECT_TRUE(window.has_value()) << (window ? "" : window.error());
        return window ? *window : nullptr;
    }

    // The first call of this command, after waiting for it.
    shell::PageCall* wait_call(const std::string& command) {
        shell::PageCall* found = nullptr;
        spin_until([&] {
            for (auto& call : calls)
                if (call.command == command) found = &call;
            return found != nullptr;
        });
        return found;
    }

    std::function<void(shell::PageCall&)> answer_call;
    std::deque<shell::PageCall> calls;
    std::vector<std::string> pages_replaced;
    int last_closed = 0;
    std::vector<std::string> served;
    std::map<std::string, std::pair<std::string, std::string>> assets;
};

} // namespace lumenfold::gtk_test
