// The clipboard test program: its own Xvfb, GTK initialised on the main thread, then the tests.

#include "platform/linux/gtk/gtk_backend.hpp"
#include "tests/fixtures/xvfb.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) return RUN_ALL_TESTS();
    auto server = lumenfold::testing::Xvfb::start({});
    if (!server) {
        std::fprintf(stderr, "Xvfb: %s\n", server.error().c_str());
        return 1;
    }
    // As in every other GTK test program: no accessibility bridge. Its registration with the
    // session's accessibility bus can fail on a loaded machine, and then it leaks.
    setenv("NO_AT_BRIDGE", "1", 1);
    auto backend = lumenfold::gtk::make_gtk_backend();
    if (!backend) {
        std::fprintf(stderr, "GTK: %s\n", backend.error().c_str());
        return 1;
    }
    return RUN_ALL_TESTS();
}
