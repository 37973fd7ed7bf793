// The GTK test program: it re-runs itself under dbus-run-session, starts its own Xvfb, then runs
// the tests. Started as "--second-instance-helper ID CWD ARGS..." it is instead the second start
// of the single-instance tests.

#include "platform/linux/gtk/gtk_backend.hpp"
#include "tests/integration/gtk/session.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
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
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) listing = true;
    if (!listing && std::getenv("LUMENFOLD_GTK_TEST_IN_DBUS") == nullptr) {
        // A private session bus that ends with the tests, so no stray bus outlives them.
        setenv("LUMENFOLD_GTK_TEST_IN_DBUS", "1", 1);
        const std::string self = lumenfold::gtk_test::self_path();
        std::vector<char*> command{const_cast<char*>("dbus-run-session"), const_cast<char*>("--"),
                                   const_cast<char*>(self.c_str())};
        for (int i = 1; i < argc; ++i) command.push_back(argv[i]);
        command.push_back(nullptr);
        execvp("dbus-run-session", command.data());
        std::perror("dbus-run-session");
        return 1;
    }
    testing::InitGoogleTest(&argc, argv);
    if (listing) return RUN_ALL_TESTS();
    lumenfold::gtk_test::Session session;
    return RUN_ALL_TESTS();
}
