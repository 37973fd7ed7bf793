#include "app_fixture.hpp"

#include <gmock/gmock.h>

namespace lumenfold::shell {
namespace {

using testing::AppFixture;
using ::testing::ElementsAre;

constexpr const char* PICKER = "lumenfold://app/index.html";
constexpr const char* LISTEN = "plugin:event|listen";
constexpr const char* UNLISTEN = "plugin:event|unlisten";

class PageCallTest : public AppFixture {
protected:
    void SetUp() override {
        auto builder = program_builder([this](App&, PageCall& call) {
            handled.push_back(call.command);
            if (!knows_commands || call.command != "get_hosts") return false;
            call.respond(Json{{"current", nullptr}, {"hosts", Json::array()}});
            return true;
        });
        build(builder);
        for (const char* label : {"main", "indicator"}) {
            WindowOptions options;
            options.label = label;
            options.url =
                std::string("lumenfold://app/") + (std::string(label) == "main" ? "index.html" : "indicator.html");
            ASSERT_TRUE(app->create_window(options));
        }
        backend.run_until_idle(); // the first page loads
    }

    std::shared_ptr<fake::FakeWindow> main_window() { return backend.fake_window("main"); }

    Json listen_args(std::uint32_t handler) {
        return Json{{"event", "lumenfold://network"}, {"target", {{"kind", "Any"}}}, {"handler", handler}};
    }

    std::vector<std::string> handled;
    bool knows_commands = true;
};

TEST_F(PageCallTest, ACallWithoutThisRunsKeyGetsNoAnswerAndRunsNothing) {
    const std::vector<std::string> keys{"", "wrong", backend.hooks().invoke_key + "0"};
    for (const auto& key : keys) {
        auto pending = backend.invoke_async("main", PICKER, "get_hosts", Json::object(), key);
        EXPECT_FALSE(pending->answer()) << key;
    }
    EXPECT_TRUE(handled.empty());
}

TEST_F(PageCallTest, AnAdmittedCallReachesTheHandlerOnce) {
    auto pending = backend.invoke_async("main", PICKER, "get_hosts", Json::object());
    ASSERT_TRUE(pending->answer());
    EXPECT_EQ(pending->answer()->value(), (Json{{"current", nullptr}, {"hosts", Json::array()}}));
    EXPECT_EQ(pending->answer_count(), 1u);
    EXPECT_THAT(handled, ElementsAre("get_hosts"));
}

struct RefusedCase {
    const char* window;
    const char* url;
    const char* command;
};

class RefusedCalls : public PageCallTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedCalls, AreAnsweredWithTheAclTextAndRunNothing) {
    const auto& c = GetParam();
    auto answer = backend.invoke(c.window, c.url, c.command, Json::object());
    ASSERT_TRUE(answer);
    ASSERT_FALSE(*answer);
    EXPECT_EQ(answer->error(), std::string("Command ") + c.command + " not allowed by ACL");
    EXPECT_TRUE(handled.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedCalls,
                         ::testing::Values(RefusedCase{"main", PICKER, "notify"},
                                           RefusedCase{"main", PICKER, "device_stop"},
                                           RefusedCase{"main", PICKER, "plugin:event|emit"},
                                           RefusedCase{"main", "http://localhost:4410/", "get_hosts"},
                                           RefusedCase{"main", "lumenfold://app.evil/index.html", "get_hosts"},
                                           RefusedCase{"main", "lumenfold://app:8080/index.html", "get_hosts"},
                                           RefusedCase{"main", "lumenfold://user@app/index.html", "get_hosts"},
                                           RefusedCase{"main", "not a url", "get_hosts"},
                                           RefusedCase{"indicator", "lumenfold://app/indicator.html", "get_hosts"},
                                           RefusedCase{"indicator", "lumenfold://app/indicator.html", LISTEN},
                                           RefusedCase{"other", PICKER, "get_hosts"}));

TEST_F(PageCallTest, AnAdmittedCallThatTheHandlerDoesNotKnowIsNotFound) {
    knows_commands = false;
    auto answer = backend.invoke("main", PICKER, "get_hosts");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->error(), "Command get_hosts not found");
}

TEST_F(PageCallTest, AListenerGetsEmittedEventsUntilItUnlistens) {
    auto id = backend.invoke("main", PICKER, LISTEN, listen_args(7));
    ASSERT_TRUE(id && *id) << (id && !*id ? id->error() : "no answer");
    ASSERT_TRUE((*id)->is_number_unsigned());
    const auto event_id = (*id)->get<std::uint32_t>();
    EXPECT_TRUE(handled.empty()); // the shell's own commands never reach the handler

    ASSERT_TRUE(app->emit_to_all("lumenfold://network", Json{{"state", "Running"}}));
    ASSERT_TRUE(app->emit_to_all("lumenfold://other", Json(true)));
    using Delivery = fake::FakeWindow::Delivery;
    EXPECT_THAT(main_window()->deliveries(),
                ElementsAre(Delivery{7, "{\"event\":\"lumenfold://network\",\"id\":" + std::to_string(event_id) +
                                            ",\"payload\":{\"state\":\"Running\"}}"}));

    auto gone = backend.invoke("main", PICKER, UNLISTEN, Json{{"event", "lumenfold://network"}, {"eventId", event_id}});
    ASSERT_TRUE(gone && *gone);
    EXPECT_EQ(**gone, Json(nullptr));
    ASSERT_TRUE(app->emit_to_all("lumenfold://network", Json{{"state", "Stopped"}}));
    EXPECT_EQ(main_window()->deliveries().size(), 1u);
}

TEST_F(PageCallTest, ANewPageForgetsTheOldPagesListeners) {
    auto first = backend.invoke("main", PICKER, LISTEN, listen_args(1));
    auto second = backend.invoke("main", PICKER, LISTEN, listen_args(2));
    ASSERT_TRUE(first && *first && second && *second);
    EXPECT_NE(**first, **second);
    ASSERT_TRUE(app->emit_to_all("lumenfold://network", Json(1)));
    EXPECT_EQ(main_window()->deliveries().size(), 2u);

    main_window()->page_navigated("lumenfold://app/index.html");
    backend.run_until_idle();
    ASSERT_TRUE(app->emit_to_all("lumenfold://network", Json(2)));
    EXPECT_EQ(main_window()->deliveries().size(), 2u);
}

TEST_F(PageCallTest, ListenArgumentsAreReadByTheShellsReaders) {
    auto missing = backend.invoke("main", PICKER, LISTEN, Json{{"event", "lumenfold://network"}});
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->error(), "invalid args `handler` for command `plugin:event|listen`: command plugin:event|listen "
                                "missing required key handler");
    auto negative = backend.invoke("main", PICKER, UNLISTEN, Json{{"event", "lumenfold://network"}, {"eventId", -1}});
    ASSERT_TRUE(negative);
    EXPECT_EQ(negative->error(),
              "invalid args `eventId` for command `plugin:event|unlisten`: invalid value: integer `-1`, expected u32");
}

TEST_F(PageCallTest, EventsReachInProcessListenersAndEveryPageDespiteAFailingOne) {
    std::vector<Json> got;
    const auto id = app->listen("lumenfold://network", [&](const Json& payload) { got.push_back(payload); });
    ASSERT_TRUE(backend.invoke("main", PICKER, LISTEN, listen_args(3)));
    ASSERT_TRUE(backend.invoke("main", PICKER, LISTEN, listen_args(4)));
    main_window()->set_eval_failure("the page is gone");
    EXPECT_EQ(app->emit_to_all("lumenfold://network", Json("a")).error(), "the page is gone");
    EXPECT_THAT(got, ElementsAre(Json("a")));
    main_window()->set_eval_failure(std::nullopt);

    app->unlisten(id);
    ASSERT_TRUE(app->emit_to_all("lumenfold://network", Json("b")));
    EXPECT_THAT(got, ElementsAre(Json("a")));
    EXPECT_EQ(main_window()->deliveries().size(), 2u);
}

TEST_F(PageCallTest, AListenerMayCallBackIntoTheApplication) {
    // No lock of the shell may be held while a listener runs.
    app->listen("lumenfold://network", [&](const Json&) {
        app->listen("lumenfold://network", [](const Json&) {});
        (void)app->emit_to_all("lumenfold://nested", Json(nullptr));
    });
    EXPECT_TRUE(app->emit_to_all("lumenfold://network", Json(nullptr)));
}

} // namespace
} // namespace lumenfold::shell
