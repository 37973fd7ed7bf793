// The application test program: it re-runs itself under dbus-run-session, gives itself private
// XDG folders and its own Xvfb, builds the real application and runs its main loop here, on the
// main thread, while a driver thread runs the tests (see harness.hpp).

#include "platform/fake/fake_input.hpp"
#include "platform/fake/fake_screens.hpp"
#include "platform/linux/gtk/gtk_backend.hpp"
#include "platform/linux/notify/freedesktop_toasts.hpp"
#include "platform/linux/os/linux_system.hpp"
#include "platform/os/thread.hpp"
#include "src/lib/app.hpp"
#include "src/lib/context.hpp"
#include "tests/fixtures/netns.hpp"
#include "tests/fixtures/xvfb.hpp"
#include "tests/integration/app/harness.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace lumenfold;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "application test: %s\n", what.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

std::string self_path() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

// A private session bus that ends with the tests, so no stray bus outlives them. It starts no
// service by itself: a test that wants a notification service starts one.
void rerun_under_dbus(int argc, char** argv) {
    setenv("LUMENFOLD_APP_TEST_IN_DBUS", "1", 1);
    const std::string self = self_path();
    const std::string config = "--config-file=" LUMENFOLD_SOURCE_DIR "/tests/fixtures/session-bus.conf";
    std::vector<char*> command{const_cast<char*>("dbus-run-session"), const_cast<char*>(config.c_str()),
                               const_cast<char*>("--"), const_cast<char*>(self.c_str())};
    for (int i = 1; i < argc; ++i) command.push_back(argv[i]);
    command.push_back(nullptr);
    execvp("dbus-run-session", command.data());
    std::perror("dbus-run-session");
    std::_Exit(1);
}

// The desktop's handler of web links in this run: a program that appends each address it is
// given to the file in LUMENFOLD_APP_TEST_OPENED, so no browser starts and a test sees what the
// system's opener was handed.
void register_recording_opener(const std::filesystem::path& root) {
    const auto opened = root / "opened.log";
    const auto program = root / "record-open";
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(root / "data" / "applications");
    std::ofstream(root / "data" / "applications" / "lumenfold-test-opener.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recording opener\nExec=" << program.string()
        << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n";
    std::ofstream(root / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/http=lumenfold-test-opener.desktop\n"
           "x-scheme-handler/https=lumenfold-test-opener.desktop\n";
    setenv("LUMENFOLD_APP_TEST_OPENED", opened.c_str(), 1);
}

// The user's folders of this run: nothing here touches the real ones.
std::filesystem::path make_user_folders() {
    char pattern[] = "/tmp/lumenfold-app-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr) die("mkdtemp failed");
    const std::filesystem::path root = pattern;
    for (const char* sub : {"runtime", "config", "data", "cache", "home"})
        std::filesystem::create_directories(root / sub);
    std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    setenv("HOME", (root / "home").c_str(), 1);
    // No GPU under Xvfb: WebKit's software path.
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    setenv("NO_AT_BRIDGE", "1", 1);
    // Settings stay in memory: the bus starts no dconf service.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    unsetenv("WAYLAND_DISPLAY");
    register_recording_opener(root);
    return root;
}

} // namespace

[[gnu::weak]] bool lumenfold::app_test::own_network_namespace() { return false; }

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) listing = true;
    if (!listing && std::getenv("LUMENFOLD_APP_TEST_IN_DBUS") == nullptr) {
        // Before any thread, and inherited by the bus, the X server and the helper: the network
        // helper's control address is a fixed port.
        if (lumenfold::app_test::own_network_namespace())
            setenv("LUMENFOLD_APP_TEST_NETNS", lumenfold::fixtures::enter_network_namespace().c_str(), 1);
        rerun_under_dbus(argc, argv);
    }
    ::testing::InitGoogleTest(&argc, argv);
    if (listing) return RUN_ALL_TESTS();

    const auto root = make_user_folders();
    auto xvfb = lumenfold::testing::Xvfb::start({});
    if (!xvfb) die("Xvfb: " + xvfb.error());

    auto backend = gtk::make_gtk_backend();
    if (!backend) die(backend.error());
    linux_os::LinuxEnvironment environment(argc, argv);
    linux_os::LinuxFolders folders;
    linux_os::LinuxRandom random;
    linux_os::LinuxClock clock;
    fake::FakeInputSystem input;
    // Larger than the 1568 pixels a screenshot sends, so its answer goes through the resize.
    fake::FakeScreenSystem screens({fake::FakeMonitor{1, true, {0, 0, 1920, 1080}, {}, {}}});
    linux_notify::FreedesktopToasts toasts;
    os::Os facilities{&environment, &folders, &random, &clock, &input, &screens};
    facilities.toasts = &toasts;

    std::optional<shell::AppContext> context;
    if (!os::run_on_thread_with_stack(8 * 1024 * 1024,
                                      [&] { context.emplace(lib::build_app_context((*backend)->platform()).value()); }))
        die("no thread for the application context");
    auto built = lib::make_builder().build(**backend, facilities, std::move(*context));
    if (!built) die("building the application: " + built.error());
    if (!*built) die("another instance took this start");
    // The application is never destroyed: the set-up step's watchdog thread holds it until the
    // process ends.
    shell::App& app = *built->release();
    app.set_fatal_handler([](const std::string& message) { die("fatal stop: " + message); });

    app_test::Harness harness(app);
    app_test::set_harness(&harness);
    std::thread driver;
    const int code = app.run([&](shell::App& running, shell::RunEvent& event) {
        lib::on_run_event(running, event);
        if (event.kind != shell::RunEvent::Kind::Ready) return;
        driver = std::thread([&running] {
            const int status = RUN_ALL_TESTS();
            running.exit(status);
        });
    });
    if (driver.joinable()) driver.join();

    // Detached threads of the application may still hold it: end the process without running
    // destructors, after the X server (which would otherwise outlive the tests) and the folders.
    xvfb->reset();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}
