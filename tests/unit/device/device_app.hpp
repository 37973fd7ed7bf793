#pragma once

// The fake application for the tests of the device state, the control switch and the tray. The
// backend is reached through a thin pass-through that notes what QUITTING held when the shell
// asked the main loop to quit.

#include "platform/fake/fake_backend.hpp"
#include "platform/shell/app.hpp"
#include "src/device/device.hpp"
#include "src/tray/tray.hpp"
#include "src/window/quitting.hpp"
#include "tests/fixtures/fake_app.hpp"
#include "tests/fixtures/read_text.hpp"
#include "tests/unit/device/neighbours.hpp"

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

namespace lumenfold::testing {

class WatchedBackend final : public shell::Backend {
public:
    explicit WatchedBackend(fake::FakeBackend& inner) : m_inner(inner) {}
    std::optional<bool> quitting_at_quit;
    const std::atomic<bool>* quitting = nullptr; // the application's QUITTING, once it is built

    std::string_view platform() const override { return m_inner.platform(); }
    void install(shell::BackendHooks hooks) override { m_inner.install(std::move(hooks)); }
    Result<bool> claim_single_instance(const std::string& id, const std::vector<std::string>& args,
                                       const std::string& cwd,
                                       std::function<void(std::vector<std::string>, std::string)> on_second) override {
        return m_inner.claim_single_instance(id, args, cwd, std::move(on_second));
    }
    int run(std::function<void()> on_ready) override { return m_inner.run(std::move(on_ready)); }
    void quit(int code) override {
        if (quitting) quitting_at_quit = quitting->load();
        m_inner.quit(code);
    }
    void post(std::function<void()> task) override { m_inner.post(std::move(task)); }
    bool on_main_thread() const override { return m_inner.on_main_thread(); }
    Result<std::shared_ptr<shell::Window>> create_window(const shell::WindowOptions& options) override {
        return m_inner.create_window(options);
    }
    std::shared_ptr<shell::Window> window(const std::string& label) override { return m_inner.window(label); }
    std::vector<std::shared_ptr<shell::Window>> windows() override { return m_inner.windows(); }
    Result<std::unique_ptr<shell::Tray>> create_tray(shell::TraySpec layout) override {
        return m_inner.create_tray(std::move(layout));
    }
    std::unique_ptr<shell::Autostart> make_autostart(const shell::AutostartSettings& settings) override {
        return m_inner.make_autostart(settings);
    }
    Status open_url(const std::string& url) override { return m_inner.open_url(url); }
    Status open_path(const std::string& path) override { return m_inner.open_path(path); }

private:
    fake::FakeBackend& m_inner;
};

class DeviceApp : public FakeApp {
protected:
    // The watched backend is the fixture's own: the application goes before it.
    ~DeviceApp() override { app.reset(); }

    void SetUp() override {
        neighbour_calls() = {};
        env.set_var("COMPUTERNAME", "DESK-7");
    }

    // Builds the application; call once per test, after arranging the fakes.
    void build_app() {
        build(device_and_tray_features(), watched, os());
        if (app) watched.quitting = &window::quitting_of(*app).QUITTING;
    }

    // Builds the application with a registered device state holding `saved`.
    void build_app_with_device(device::Saved saved) {
        build_app();
        device = std::make_shared<device::Device>();
        device->path = app->app_data_dir().value() / "device.json";
        device->saved = std::move(saved);
        app->manage(device);
    }

    bool control_on() { return device->enabled(); }

    std::filesystem::path data_dir() { return app->app_data_dir().value(); }
    std::filesystem::path log_dir() { return app->app_log_dir().value(); }
    std::filesystem::path device_file() {
        return folders.roaming_app_data().value() / "com.corvantis.lumenfold" / "device.json";
    }

    static void write_text(const std::filesystem::path& path, std::string_view text) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    std::string action_log() { return read_text(log_dir() / "device-actions.log"); }
    std::string shell_log() { return read_text(log_dir() / "Lumenfold.log"); }

    WatchedBackend watched{backend};
    std::shared_ptr<device::Device> device;
};

} // namespace lumenfold::testing
