#pragma once

// Two test hosts on loopback (two servers, two ports, so two origins) and the fixture that every
// test here starts from: window "main" on the host picker, no host chosen, control off, badge 0.
//
// Each host serves:
//   /                     a plain host page
//   /public-config.json   what a host answers to the picker's probe
//   /frame                a page meant for an iframe: it reports what it can see to its parent
//                         ({frameReport: …}) and tries to call set_badge (count 7) by posting a
//                         page-API call message to the top window and to itself
//   /framed-same          a page that records its frames' reports and answers (window.__reports,
//                         window.__answers) and embeds /frame of its own origin
//   /framed-cross         the same, embedding /frame of the other host

#include "tests/fixtures/http_server.hpp"
#include "tests/integration/app/harness.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lumenfold::app_test {

inline constexpr const char* MAIN = "main";
inline constexpr const char* PICKER = "lumenfold://app/index.html";
// The id that the frames' forged calls carry.
inline constexpr int FORGED_CALL_ID = 9001;

struct HostSites {
    fixtures::HttpServer a;
    fixtures::HttpServer b;
    HostSites();
};

// Made on first use; lives until the program ends.
HostSites& sites();

class AppTest : public ::testing::Test {
protected:
    void SetUp() override;

    Harness& h() { return harness(); }

    // Window "main" on the host picker, its page API ready.
    void open_picker();
    // From the picker: connect_host with `address`, then waits until window "main" shows
    // `expected_origin` + "/" with its bridge object. Answers how the call settled.
    Json connect(const std::string& address, const std::string& expected_origin);
    // From the picker: forget_host with `url`; answers how the call settled.
    Json forget(const std::string& url);
    // Loads `url` in window "main" (failing the test when it does not load).
    void load_main(const std::string& url);
    // invoke from window "main"'s page, failing the test when the page did not answer.
    Json call(const std::string& command, const Json& args = Json::object());
};

// The settled call objects of Harness::invoke.
Json admitted(const Json& value);
Json refused(const std::string& text);
Json not_allowed(const std::string& command);

// Switches control of this computer on or off as the tray's switch does.
void switch_control(Harness& h, bool on);

} // namespace lumenfold::app_test
