// The banner on the real backend: a burst of device actions, each showing it from its own
// thread, builds one banner window and shows it, and none of them logs a failed build.

#include "src/indicator/banner_window.hpp"
#include "src/indicator/indicator.hpp"
#include "tests/fixtures/read_text.hpp"
#include "tests/integration/app/host_site.hpp"

#include <gtk/gtk.h>

#include <latch>
#include <thread>
#include <vector>

namespace lumenfold::app_test {
namespace {

using Banner = AppTest;

std::string read_log(shell::App& app) {
    return lumenfold::testing::read_text(app.app_log_dir().value() / "Lumenfold.log");
}

// The mapped top-level GTK windows titled as the banner.
int banners_shown(Harness& h) {
    return h.on_main([] {
        int count = 0;
        GList* windows = gtk_window_list_toplevels();
        for (GList* it = windows; it != nullptr; it = it->next) {
            const char* title = gtk_window_get_title(GTK_WINDOW(it->data));
            if (title && std::string(title) == "Claude is using this computer" &&
                gtk_widget_get_mapped(GTK_WIDGET(it->data)))
                ++count;
        }
        g_list_free(windows);
        return count;
    });
}

TEST_F(Banner, ABurstOfActionsBuildsOneBannerAndShowsIt) {
    ASSERT_FALSE(h().app().window(indicator::INDICATOR_LABEL)) << "an earlier test built the banner";
    constexpr int ACTIONS = 32;
    std::latch start(ACTIONS);
    std::vector<std::thread> actions;
    for (int i = 0; i < ACTIONS; ++i)
        actions.emplace_back([&, i] {
            start.arrive_and_wait();
            indicator::show_indicator(h().app(), "Ann " + std::to_string(i));
        });
    for (auto& action : actions) action.join();

    auto banner = h().app().window(indicator::INDICATOR_LABEL);
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->is_visible(), true);
    EXPECT_EQ(banners_shown(h()), 1);
    EXPECT_EQ(read_log(h().app()).find("could not create the banner"), std::string::npos) << read_log(h().app());
    indicator::hide_indicator(h().app());
}

} // namespace
} // namespace lumenfold::app_test
