#pragma once

// The virtual desktop on which the end-to-end tests start the application: its own X server, left
// out of this process's DISPLAY so that only the application draws on it.

#include "tests/e2e/app/app_process.hpp"
#include "tests/fixtures/xvfb.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace lumenfold::testing {

inline Result<std::unique_ptr<Xvfb>> start_desktop() {
    XvfbOptions options;
    options.width = 1600;
    options.height = 1000;
    options.set_display = false;
    return Xvfb::start(options);
}

// A test that starts the application on a desktop and in a home of its own; the program's output
// goes to `m_out`.
class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto server = start_desktop();
        ASSERT_TRUE(server) << server.error();
        m_xvfb = std::move(*server);
        m_out = m_home.root / "stdout.txt";
    }

    UserHome m_home = UserHome::make();
    std::unique_ptr<Xvfb> m_xvfb;
    std::filesystem::path m_out;
};

} // namespace lumenfold::testing
