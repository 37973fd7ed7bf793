#include "platform/linux/x11/machine_load.hpp"

#include <fstream>
#include <thread>

namespace lumenfold::x11 {

bool cores_to_spare_of(unsigned cores, double one_minute, unsigned running) {
    const unsigned others = running > 0 ? running - 1 : 0;
    return others + 3 <= cores && one_minute + 3 <= double(cores);
}

bool cores_to_spare() {
    // "1-min 5-min 15-min runnable/total last-pid"; the runnable ones are counted now.
    std::ifstream in("/proc/loadavg");
    double one = 0, five = 0, fifteen = 0;
    unsigned running = 0;
    char slash = 0;
    if (!(in >> one >> five >> fifteen >> running >> slash) || slash != '/') return false;
    return cores_to_spare_of(std::thread::hardware_concurrency(), one, running);
}

} // namespace lumenfold::x11
