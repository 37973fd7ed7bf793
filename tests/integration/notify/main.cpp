// The toast test program: it re-runs itself under dbus-run-session, then runs the default main
// context on the main thread, as the application's main loop does (the toast backend makes its
// calls and handles the service's reports there), while a driver thread runs the tests.

#include "tests/fixtures/dbus_session.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <thread>

int main(int argc, char** argv) {
    // A bus that starts no service by itself: each test starts the notification service it wants.
    if (!lumenfold::testing::ensure_dbus_session(argc, argv, "LUMENFOLD_NOTIFY_TEST_IN_DBUS",
                                                 LUMENFOLD_SOURCE_DIR "/tests/fixtures/session-bus.conf"))
        return 1;
    testing::InitGoogleTest(&argc, argv);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    int status = 1;
    std::thread driver([&] {
        status = RUN_ALL_TESTS();
        // Queued, so the quit cannot come before the loop runs.
        g_idle_add(
            [](gpointer running) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(running));
                return G_SOURCE_REMOVE;
            },
            loop);
    });
    g_main_loop_run(loop);
    driver.join();
    g_main_loop_unref(loop);
    return status;
}
