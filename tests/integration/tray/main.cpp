// The tray test program: it re-runs itself under dbus-run-session, so no session bus outlives the
// tests, then runs them.

#include <gtest/gtest.h>

#include "tests/fixtures/dbus_session.hpp"

int main(int argc, char** argv) {
    if (!lumenfold::testing::ensure_dbus_session(argc, argv, "LUMENFOLD_TRAY_TEST_IN_DBUS")) return 1;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
