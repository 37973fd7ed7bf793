#include "platform/shell/scripts.hpp"
#include "src/bridge/bridge.hpp"
#include "ui/assets.hpp"

#include <gtest/gtest.h>

namespace lumenfold::bridge {
namespace {

std::size_t count(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

TEST(BridgePayload, IsCompactWithPlatformFirst) {
    EXPECT_EQ(bridge_payload("linux", "0.1.0"), R"({"platform":"linux","version":"0.1.0"})");
    EXPECT_EQ(bridge_payload("windows", "1.2.3-rc.1"), R"({"platform":"windows","version":"1.2.3-rc.1"})");
}

TEST(BridgeScript, ReplacesEveryPlaceholder) {
    const auto script = ui::bridge_script();
    ASSERT_EQ(count(script, BRIDGE_PLACEHOLDER), 2u) << "header comment and the configuration";
    const auto payload = bridge_payload("linux", "0.1.0");
    const auto replaced = bridge::bridge_script(script, payload);
    EXPECT_EQ(count(replaced, BRIDGE_PLACEHOLDER), 0u);
    EXPECT_EQ(count(replaced, payload), 2u);
    EXPECT_NE(replaced.find("var config = " + payload + ";"), std::string::npos);
}

TEST(BridgeScript, LeavesTextWithoutPlaceholderAlone) {
    EXPECT_EQ(bridge::bridge_script("a__LUMENFOLD_BRIDGE_b", "{}"), "a__LUMENFOLD_BRIDGE_b");
    EXPECT_EQ(bridge::bridge_script("__LUMENFOLD_BRIDGE____LUMENFOLD_BRIDGE__", "x"), "xx");
}

} // namespace
} // namespace lumenfold::bridge
