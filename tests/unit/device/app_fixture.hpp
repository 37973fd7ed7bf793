#pragma once

// The fake application with a registered device state and the recording input, for the tests of
// the dispatcher, the device-action command and the banner.

#include "src/device/device.hpp"
#include "tests/fixtures/fake_app.hpp"
#include "tests/fixtures/read_text.hpp"
#include "tests/unit/device/recording_input.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace lumenfold::device::testing {

class AppFixture : public lumenfold::testing::FakeApp {
protected:
    // The recording input is the fixture's own: the application goes before it.
    ~AppFixture() override { app.reset(); }

    void SetUp() override {
        os::Os facilities = os();
        facilities.input = &recording;
        shell::AppBuilder builder;
        shell::LogSettings log;
        log.to_stdout = false;
        builder.logging(log);
        builder.opener();
        build(std::move(builder), backend, facilities);
        if (!app) return;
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
    std::string action_log() { return lumenfold::testing::read_text(log_dir() / "device-actions.log"); }
    std::string shell_log() { return lumenfold::testing::read_text(log_dir() / "Lumenfold.log"); }

    RecordingInput recording;
    std::shared_ptr<Device> device;
};

} // namespace lumenfold::device::testing
