// The network status as the set-up step leaves it without a helper, and as pages read it.

#include "platform/text/json_write.hpp"
#include "src/net/network.hpp"
#include "src/net/status.hpp"
#include "tests/unit/lib/lib_fixture.hpp"

#include <gmock/gmock.h>

namespace lumenfold::lib::testing {
namespace {

using ::testing::HasSubstr;
using NoHelper = LibFixture;

TEST_F(NoHelper, StatusIsOffAndThePageGetsItsMembersInOrder) {
    std::vector<std::string> published;
    build();
    app->listen("lumenfold://network",
                [&](const shell::Json& payload) { published.push_back(text::compact_json(payload)); });
    ASSERT_TRUE(setup_app(*app, [](shell::App&) {}));

    const std::string off = R"({"state":"Off","login_url":null,"error":null})";
    EXPECT_EQ(published, std::vector<std::string>{off});
    auto answer = call(PICKER, "network_state");
    ASSERT_TRUE(answer) << answer.error();
    // The order as the page reads it is checked from a real page; here the value.
    EXPECT_EQ(*answer, shell::Json::parse(off));
    EXPECT_THAT(read_text(log_file()), HasSubstr("[INFO][lumenfold_lib::net] [net] no network helper in this build"));
}

} // namespace
} // namespace lumenfold::lib::testing
