// The test program runs in a network namespace of its own, made before any thread starts, so
// binding 127.0.0.1:47409 never meets a helper that the user runs. Where no namespace can be
// made, the tests that need the port skip and say why.

#include "tests/fixtures/netns.hpp"
#include "tests/integration/net/netns.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace lumenfold::net_test {

std::string& netns_problem() {
    static std::string problem = "not set up";
    return problem;
}

} // namespace lumenfold::net_test

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) listing = true;
    if (!listing) lumenfold::net_test::netns_problem() = lumenfold::fixtures::enter_network_namespace();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
