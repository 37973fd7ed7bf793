#pragma once

#include "platform/fake/fake_window.hpp"
#include "platform/shell/app.hpp"
#include "src/lib/app.hpp"
#include "src/lib/context.hpp"
#include "tests/fixtures/eventually.hpp"
#include "tests/fixtures/fake_app.hpp"
#include "tests/fixtures/read_text.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace lumenfold::lib::testing {

using lumenfold::testing::read_text;
// The name the notification tests know it by.
inline constexpr auto& read_file = lumenfold::testing::read_text;

// The program on the fake backend: the real builder, context, registry and router.
class LibFixture : public lumenfold::testing::FakeApp {
protected:
    // A fixture on a real notification service points this there.
    os::Toasts* toast_service = &toasts;
    os::Os os() {
        auto facilities = FakeApp::os();
        facilities.toasts = toast_service;
        return facilities;
    }

    std::filesystem::path config_dir() const { return folders.root() / "roaming" / "com.corvantis.lumenfold"; }
    std::filesystem::path log_file() const {
        return folders.root() / "local" / "com.corvantis.lumenfold" / "logs" / "Lumenfold.log";
    }

    // Builds the application; the set-up step is left to the test.
    void build() {
        FakeApp::build(make_builder([](shell::App&) -> Status { return {}; }), backend, os());
    }

    // Builds and runs the set-up step, without the watchdog thread.
    Status start(std::vector<std::string> args = {"/usr/bin/lumenfold"}) {
        env.set_args(std::move(args));
        build();
        if (!app) return fail("not built");
        return setup_app(*app, [](shell::App&) {});
    }

    void write_config(const std::string& name, const std::string& text) {
        std::filesystem::create_directories(config_dir());
        std::ofstream(config_dir() / name, std::ios::binary) << text;
    }

    std::shared_ptr<fake::FakeWindow> main_window() { return backend.fake_window("main"); }

    // A call from a page in window "main" at `url`, answered synchronously or from a task.
    Result<shell::Json> call(const std::string& url, const std::string& command,
                             shell::Json args = shell::Json::object(), const std::string& label = "main") {
        auto pending = backend.invoke_async(label, url, command, std::move(args));
        for (int i = 0; i < 500; ++i) {
            backend.run_until_idle();
            if (auto answer = pending->wait(std::chrono::milliseconds(10))) return *answer;
        }
        return fail("<no answer>");
    }
};

inline constexpr const char* PICKER = "lumenfold://app/index.html";
inline constexpr const char* HOST = "http://localhost:4410";

// The program after the picker connected HOST and window "main" opened the host's page.
class HostPageFixture : public LibFixture {
protected:
    void SetUp() override {
        LibFixture::SetUp();
        ASSERT_TRUE(start());
        ASSERT_TRUE(call(PICKER, "connect_host", {{"url", HOST}}));
        main_window()->page_navigated(std::string(HOST) + "/");
    }

    // A call from the host's page.
    Result<shell::Json> host_call(const std::string& command, shell::Json args = shell::Json::object()) {
        return call(std::string(HOST) + "/", command, std::move(args));
    }

    // Waits until `count` toasts were shown. Each note is shown by a thread of its own that uses
    // the application, so a test that sends notes waits for them before the application goes.
    bool shown(std::size_t count) {
        return lumenfold::testing::eventually(std::chrono::seconds(5), [&] { return toasts.shown().size() >= count; });
    }
};

} // namespace lumenfold::lib::testing
