// The GTK test program: it re-runs itself under dbus-run-session, starts its own Xvfb, then runs
// the tests. Started as "--second-instance-helper ID CWD ARGS..." it is instead the second start
// of the single-instance tests.

#include "platform/linux/gtk/gtk_backend.hpp"
#include "tests/fixtures/dbus_session.hpp"
#include "tests/integration/gtk/session.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Exit codes of the helper: 0 handed over, 10 became the first, 20 failed.
int second_instance_helper(int argc, char** argv) {
    if (argc < 4) return 20;
    const std::string id = argv[2];
    const std::string cwd = argv[3];
    std::vector<std::string> args(argv + 4, argv + argc);
    auto backend = lumenfold::gtk::make_gtk_backend();
    if (!backend) {
        std::fprintf(stderr, "%s\n", backend.error().c_str());
        return 20;
    }
    auto claimed = (*backend)->claim_single_instance(id, args, cwd, [](auto, auto) {});
    if (!claimed) {
        std::fprintf(stderr, "%s\n", claimed.error().c_str());
        return 20;
    }
    return *claimed ? 10 : 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--second-instance-helper") == 0) return second_instance_helper(argc, argv);
    if (!lumenfold::testing::ensure_dbus_session(argc, argv, "LUMENFOLD_GTK_TEST_IN_DBUS")) return 1;
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    lumenfold::gtk_test::Session session;
    return RUN_ALL_TESTS();
}
