// The platform name comes from the backend alone: the page's bridge, the device description and
// the capabilities restricted to platforms all follow what the backend reports.

#include "tests/unit/lib/lib_fixture.hpp"

#include "platform/shell/acl/authority.hpp"
#include "src/device/control.hpp"
#include "src/device/device.hpp"

#include <gmock/gmock.h>

namespace lumenfold::lib::testing {
namespace {

using shell::Json;

// Origin that the picker connects to; the test then moves the main window to HOST + "/" so that
// device_info is called from that page.
constexpr const char* HOST = "http://localhost:4410";

// Builds a local capability for window "main" that is limited to one platform and grants one
// permission, so the test can show that only the capability naming the reported platform grants
// anything.
shell::acl::Capability picker_extra(std::string identifier, std::string platform, std::string permission) {
    shell::acl::Capability capability;
    capability.identifier = std::move(identifier);
    capability.local = true;
    capability.windows = {"main"};
    capability.platforms = {std::move(platform)};
    capability.permissions = {std::move(permission)};
    return capability;
}

// reported is the name the fake backend gives; other is a different platform, used for a
// capability that must not apply.
struct PlatformCase {
    const char* reported;
    const char* other;
};

class PlatformName : public LibFixture, public ::testing::WithParamInterface<PlatformCase> {};

TEST_P(PlatformName, TheBackendsNameReachesTheBridgeTheDeviceAndTheGrants) {
    const std::string reported = GetParam().reported;
    // Set before start(), because the init script and the grants are built during start-up.
    backend.set_platform(reported);
    ASSERT_TRUE(start());

    const auto& scripts = main_window()->options().init_scripts;
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_THAT(scripts[0],
                ::testing::HasSubstr(R"(var config = {"platform":")" + reported + R"(","version":"0.1.0"};)"));

    // Only the capability for this platform grants anything to the picker.
    ASSERT_TRUE(app->authority().add_capability(picker_extra("here", reported, "allow-show-window")));
    // Adding the "elsewhere" capability succeeds, yet set_badge below is still refused, because
    // its platform is not the one reported.
    ASSERT_TRUE(app->authority().add_capability(picker_extra("elsewhere", GetParam().other, "allow-set-badge")));
    auto shown = call(PICKER, "show_window");
    EXPECT_TRUE(shown) << shown.error();
    EXPECT_EQ(call(PICKER, "set_badge", {{"count", 1}}).error(), "Command set_badge not allowed by ACL");

    ASSERT_TRUE(call(PICKER, "connect_host", {{"url", HOST}}));
    main_window()->page_navigated(std::string(HOST) + "/");
    // With control off, device_info answers null (see router_test), so control is switched on
    // before the platform is read.
    device::set_control(app->get_state<device::Device>(device::DEVICE_TYPE_PATH), *app, true);
    auto info = call(std::string(HOST) + "/", "device_info");
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ((*info)["platform"], reported);
}

// Each case is named after its reported platform, for example
// "Backends/PlatformName.TheBackendsNameReachesTheBridgeTheDeviceAndTheGrants/linux".
INSTANTIATE_TEST_SUITE_P(Backends, PlatformName,
                         ::testing::Values(PlatformCase{"linux", "windows"}, PlatformCase{"windows", "linux"}),
                         [](const auto& info) { return std::string(info.param.reported); });

} // namespace
} // namespace lumenfold::lib::testing
