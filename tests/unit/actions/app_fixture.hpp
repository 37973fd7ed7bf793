#pragma once

// An application on the fake backend with a registered device state and the recording input,
// for the tests of the dispatcher, the device-action command and the banner.

#include "platform/fake/fake_backend.hpp"
#include "platform/fake/fake_clipboard.hpp"
#include "platform/fake/fake_os.hpp"
#include "platform/fake/fake_processes.hpp"
#include "platform/shell/app.hpp"
#include "src/device/device.hpp"
#include "src/lib/context.hpp"
#include "tests/unit/actions/recording_input.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace lumenfold::device::testing {

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        auto context = lib::build_app_context(backend.platform()).value();
        os::Os facilities;
        facilities.env = &env;
        facilities.folders = &folders;
        facilities.random = &random;
        facilities.clock = &clock;
        facilities.input = &input;
        facilities.clipboard = &clipboard;
        facilities.processes = &processes;
        shell::AppBuilder builder;
        shell::LogSettings log;
        log.to_stdout = false;
        builder.logging(log);
        builder.opener();
        auto built = builder.build(backend, facilities, std::move(context));
        ASSERT_TRUE(built) << built.error();
        ASSERT_TRUE(*built);
        app = std::move(*built);
        device = std::make_shared<Device>();
        app->manage(device);
    }

    void set_control(bool on) {
        std::lock_guard lock(device->saved_mutex);
        device->saved.enabled = on;
    }

    std::optional<std::chrono::steady_clock::time_point> last_action() {
        std::lock_guard lock(device->last_action_mutex);
        return device->last_action;
    }

    std::filesystem::path log_dir() { return app->app_log_dir().value(); }

    static std::string read_text(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string action_log() { return read_text(log_dir() / "device-actions.log"); }
    std::string shell_log() { return read_text(log_dir() / "Lumenfold.log"); }

    fake::FakeBackend backend;
    fake::FakeEnvironment env;
    fake::FakeFolders folders;
    fake::FakeRandom random;
    fake::FakeClock clock;
    RecordingInput input;
    fake::FakeClipboard clipboard;
    fake::FakeProcesses processes;
    std::unique_ptr<shell::App> app;
    std::shared_ptr<Device> device;
};

} // namespace lumenfold::device::testing
