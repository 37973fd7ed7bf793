#include "tests/unit/device/neighbours.hpp"

#include "src/indicator/indicator.hpp"
#include "src/window/main_window.hpp"

namespace lumenfold {

testing::NeighbourCalls& testing::neighbour_calls() {
    static NeighbourCalls calls;
    return calls;
}

void window::show_main_window(shell::App&) { ++testing::neighbour_calls().show_main_window; }

Status window::open_in_main_window(shell::App&, const std::string& url) {
    testing::neighbour_calls().opened.push_back(url);
    if (testing::neighbour_calls().open_fails) return fail("no window");
    return {};
}

void indicator::hide_indicator(shell::App&) { ++testing::neighbour_calls().hide_indicator; }

} // namespace lumenfold
