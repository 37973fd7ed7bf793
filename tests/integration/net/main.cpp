// The test program runs in a network namespace of its own, made before any thread starts, so
// binding 127.0.0.1:47409 never meets a helper that the user runs. Where no namespace can be
// made, the tests that need the port skip and say why.

#include "tests/integration/net/netns.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <net/if.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumenfold::net_test {

std::string& netns_problem() {
    static std::string problem = "not set up";
    return problem;
}

namespace {

void write_file(const char* path, const std::string& text) { std::ofstream(path) << text; }

std::string enter_namespace() {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWNET) != 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return std::string("no network namespace could be made: ") + std::strerror(errno);
        write_file("/proc/self/setgroups", "deny");
        write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    }
    // A new namespace's loopback is down.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    const bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags |= IFF_UP, ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    if (fd >= 0) close(fd);
    if (!up) return std::string("the namespace's loopback cannot be brought up: ") + std::strerror(errno);
    return "";
}

} // namespace
} // namespace lumenfold::net_test

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) listing = true;
    if (!listing) lumenfold::net_test::netns_problem() = lumenfold::net_test::enter_namespace();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
