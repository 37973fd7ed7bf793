// Runs the tests under a private D-Bus session (the test program re-runs itself under
// dbus-run-session), which the programs it starts inherit and which ends with the tests.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) listing = true;
    if (!listing && std::getenv("LUMENFOLD_E2E_ACTIONS_IN_DBUS") == nullptr) {
        setenv("LUMENFOLD_E2E_ACTIONS_IN_DBUS", "1", 1);
        std::error_code ec;
        const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
        std::vector<char*> command{const_cast<char*>("dbus-run-session"), const_cast<char*>("--"),
                                   const_cast<char*>(self.c_str())};
        for (int i = 1; i < argc; ++i) command.push_back(argv[i]);
        command.push_back(nullptr);
        execvp("dbus-run-session", command.data());
        std::perror("dbus-run-session");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
