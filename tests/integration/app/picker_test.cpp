// The host picker, a page of the own origin in window "main": it gets the picker's commands and
// nothing else, whichever host is chosen.

#include "src/tray/tray.hpp"
#include "tests/integration/app/host_site.hpp"

namespace lumenfold::app_test {
namespace {

using PickerPage = AppTest;

TEST_F(PickerPage, ReadsTheEmptyHostList) {
    const auto answer = call("get_hosts");
    EXPECT_EQ(answer.dump(), R"({"ok":true,"value":{"current":null,"hosts":[]}})");
}

TEST_F(PickerPage, HasNoBridgeObject) {
    EXPECT_EQ(h().page_value(MAIN, "typeof window.lumenfoldDesktop"), Json("undefined"));
}

// Every command of the host grant, and the banner's device_stop, is refused on the picker, both
// before a host is chosen and while one is.
TEST_F(PickerPage, IsRefusedTheHostCommandsWhicheverHostIsChosen) {
    const std::vector<std::pair<std::string, Json>> cases = {
        {"notify", {{"note", {{"title", "t"}, {"body", ""}, {"path", nullptr}}}}},
        {"set_badge", {{"count", 5}}},
        {"show_window", Json::object()},
        {"device_info", Json::object()},
        {"device_action", {{"action", "screenshot"}, {"args", Json::object()}, {"requester", ""}}},
        {"device_stop", Json::object()},
        {"file_save", {{"url", "lumenfold://app/files/a.pdf"}, {"name", "a.pdf"}}},
        {"voice_typing", Json::object()},
    };
    for (const bool chosen : {false, true}) {
        SCOPED_TRACE(chosen ? "with a host chosen" : "no host chosen");
        if (chosen) {
            connect(sites().a.origin(), sites().a.origin());
            open_picker();
        }
        for (const auto& [command, args] : cases) EXPECT_EQ(call(command, args), not_allowed(command)) << command;
    }
    // Refused calls ran nothing.
    EXPECT_EQ(tray::badge_of(h().app()).BADGE_COUNT.load(), 0u);
}

TEST_F(PickerPage, CannotReachTheMessageHandler) {
    EXPECT_EQ(h().page_value(MAIN, "window.webkit === undefined || !window.webkit.messageHandlers || "
                                   "!window.webkit.messageHandlers.lumenfold"),
              Json(true));
}

} // namespace
} // namespace lumenfold::app_test
