#include "platform/os/load_average.hpp"

#include <fstream>

namespace lumenfold::os {

std::optional<LoadAverage> read_load_average() {
    // "1-min 5-min 15-min runnable/total last-pid"
    std::ifstream in("/proc/loadavg");
    double one = 0, five = 0, fifteen = 0;
    unsigned runnable = 0;
    char slash = 0;
    if (!(in >> one >> five >> fifteen >> runnable >> slash) || slash != '/') return std::nullopt;
    return LoadAverage{.one_minute = one, .runnable = runnable};
}

} // namespace lumenfold::os
