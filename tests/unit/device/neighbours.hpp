#pragma once

// Stand-ins for the main window and the banner, whose own code runs on real windows; they count
// what the device and tray code asked of them.

#include <string>
#include <vector>

namespace lumenfold::testing {

struct NeighbourCalls {
    int show_main_window = 0;
    std::vector<std::string> opened; // open_in_main_window
    int hide_indicator = 0;
    bool open_fails = false; // open_in_main_window answers an error
};

NeighbourCalls& neighbour_calls();

} // namespace lumenfold::testing
