#pragma once

// The virtual desktop on which the end-to-end tests start the application: its own X server, left
// out of this process's DISPLAY so that only the application draws on it.

#include "tests/e2e/app/app_process.hpp"
#include "tests/e2e/app/page_report.hpp"
#include "tests/fixtures/http_server.hpp"
#include "tests/fixtures/xvfb.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

namespace lumenfold::testing {

// The program as the build made it.
inline const std::filesystem::path PROGRAM = LUMENFOLD_BINARY_DIR "/src/lumenfold";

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

    // Writes the program's setting file `name`.
    void write_config(const std::string& name, const std::string& text) {
        std::filesystem::create_directories(m_home.app_config());
        std::ofstream(m_home.app_config() / name, std::ios::binary) << text;
    }

    // Starts the program with `host` as its one chosen host and control of this computer on.
    std::optional<AppProcess> start_with_host(const fixtures::HttpServer& host) {
        write_config("hosts.json", host_list_file(host.origin()));
        write_config("device.json", R"({"id":"abc","name":"PC","enabled":true})");
        return AppProcess::start(PROGRAM, {}, m_home, m_xvfb->display(), m_out);
    }

    UserHome m_home = UserHome::make();
    std::unique_ptr<Xvfb> m_xvfb;
    std::filesystem::path m_out;
};

} // namespace lumenfold::testing
