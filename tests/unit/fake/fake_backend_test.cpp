#include "platform/fake/fake_backend.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lumenfold::fake {
namespace {

using ::testing::ElementsAre;

// The fake stands in for the real backend in every unit test, so its own rules are checked here.

TEST(FakeBackend, AWindowWhoseCloseIsPreventedStaysAndOtherwiseGoes) {
    FakeBackend backend;
    int last_closed = 0;
    shell::BackendHooks hooks;
    hooks.on_last_window_closed = [&] { ++last_closed; };
    backend.install(std::move(hooks));
    shell::WindowOptions options;
    options.label = "main";
    options.visible = false;
    auto window = backend.create_window(options);
    ASSERT_TRUE(window);
    std::vector<shell::WindowEvent::Kind> events;
    bool keep = true;
    (*window)->on_event([&](const shell::WindowEvent& event) {
        events.push_back(event.kind);
        if (event.kind == shell::WindowEvent::Kind::CloseRequested && keep) event.prevent_close();
    });
    auto fake = backend.fake_window("main");
    EXPECT_FALSE(fake->visible());
    fake->user_close();
    EXPECT_FALSE(fake->destroyed());
    EXPECT_EQ(backend.window("main"), *window);
    keep = false;
    ASSERT_TRUE((*window)->close());
    EXPECT_TRUE(fake->destroyed());
    EXPECT_EQ(backend.window("main"), nullptr);
    EXPECT_EQ(last_closed, 1);
    EXPECT_THAT(events, ElementsAre(shell::WindowEvent::Kind::CloseRequested, shell::WindowEvent::Kind::CloseRequested,
                                    shell::WindowEvent::Kind::Destroyed));
    EXPECT_FALSE((*window)->show());
}

TEST(FakeBackend, WindowCreationCanFailAndLabelsAreUnique) {
    FakeBackend backend;
    shell::WindowOptions options;
    options.label = "main";
    backend.fail_create_window("no display");
    EXPECT_EQ(backend.create_window(options).error(), "no display");
    backend.fail_create_window(std::nullopt);
    ASSERT_TRUE(backend.create_window(options));
    EXPECT_FALSE(backend.create_window(options));
}

TEST(FakeBackend, PageLoadsAreReportedFromTheMainLoop) {
    FakeBackend backend;
    std::vector<std::string> loads;
    shell::BackendHooks hooks;
    hooks.on_page_replaced = [&](const std::string& label) { loads.push_back(label); };
    backend.install(std::move(hooks));
    shell::WindowOptions options;
    options.label = "main";
    options.url = "lumenfold://app/index.html";
    auto window = backend.create_window(options);
    ASSERT_TRUE((*window)->navigate("http://localhost:4410/"));
    EXPECT_TRUE(loads.empty());
    EXPECT_EQ(backend.run_until_idle(), 2u);
    EXPECT_THAT(loads, ElementsAre("main", "main"));
    EXPECT_EQ((*window)->url().value(), "http://localhost:4410/");
}

TEST(FakeBackend, TrayClicksToggleChecksBeforeTheHandlerRuns) {
    FakeBackend backend;
    shell::TraySpec layout;
    layout.tooltip = "Lumenfold";
    layout.menu = {{shell::MenuItemSpec::Kind::Item, "open", "Open", false, true},
                   {shell::MenuItemSpec::Kind::Check, "control", "Allow control", false, true}};
    std::vector<std::string> clicks;
    std::shared_ptr<FakeCheckItem> check;
    layout.on_menu = [&](const std::string& id) {
        clicks.push_back(id + (check && check->checked() ? " checked" : ""));
    };
    auto tray = backend.create_tray(layout);
    ASSERT_TRUE(tray);
    auto state = backend.tray();
    check = state->check_item("control");
    ASSERT_NE(check, nullptr);
    EXPECT_EQ((*tray)->check_item("open"), nullptr);
    state->click_item("control");
    state->click_item("open");
    EXPECT_THAT(clicks, ElementsAre("control checked", "open checked"));
    ASSERT_TRUE((*tray)->set_tooltip("Lumenfold - 2 waiting"));
    EXPECT_THAT(state->tooltips(), ElementsAre("Lumenfold", "Lumenfold - 2 waiting"));
    tray->reset();
    EXPECT_TRUE(state->removed());
    state->click_item("open");
    EXPECT_EQ(clicks.size(), 2u);

    backend.fail_create_tray("no tray host");
    EXPECT_EQ(backend.create_tray(layout).error(), "no tray host");
}

TEST(FakeBackend, TheMainLoopRunsPostedTasksUntilQuit) {
    FakeBackend backend;
    std::vector<int> order;
    backend.post([&] { order.push_back(2); });
    const int code = backend.run([&] {
        order.push_back(1);
        backend.post([&] {
            order.push_back(3);
            backend.quit(5);
            backend.post([&] { order.push_back(99); });
        });
    });
    EXPECT_EQ(code, 5);
    EXPECT_THAT(order, ElementsAre(1, 2, 3));
}

} // namespace
} // namespace lumenfold::fake
