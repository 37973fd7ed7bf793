// The tray test program: it re-runs itself under dbus-run-session, so no session bus outlives the
// tests, then runs them.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) listing = true;
    if (!listing && std::getenv("LUMENFOLD_TRAY_TEST_IN_DBUS") == nullptr) {
        setenv("LUMENFOLD_TRAY_TEST_IN_DBUS", "1", 1);
        std::vector<char> self(4096, '\0');
        const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
        if (n <= 0) return 1;
        std::vector<char*> command{const_cast<char*>("dbus-run-session"), const_cast<char*>("--"), self.data()};
        for (int i = 1; i < argc; ++i) command.push_back(argv[i]);
        command.push_back(nullptr);
        execvp("dbus-run-session", command.data());
        std::perror("dbus-run-session");
        return 1;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
