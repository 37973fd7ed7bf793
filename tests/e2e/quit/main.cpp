// Runs the tests under a private D-Bus session, which the programs they start inherit.

#include <gtest/gtest.h>

#include "tests/fixtures/dbus_session.hpp"

int main(int argc, char** argv) {
    if (!lumenfold::testing::ensure_dbus_session(argc, argv, "LUMENFOLD_E2E_QUIT_IN_DBUS")) return 1;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
