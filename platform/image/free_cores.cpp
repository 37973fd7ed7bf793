#include "platform/image/free_cores.hpp"

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>

namespace lumenfold::image {

unsigned free_cores_of(unsigned cores, unsigned running) {
    cores = std::max(1u, cores);
    const unsigned others = running > 0 ? running - 1 : 0;
    return others >= cores ? 1u : std::max(1u, cores - others);
}

unsigned free_cores() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // The fourth field of /proc/loadavg is "runnable/total", the runnable ones counted now.
    std::ifstream in("/proc/loadavg");
    double one = 0, five = 0, fifteen = 0;
    unsigned running = 0;
    char slash = 0;
    if (!(in >> one >> five >> fifteen >> running >> slash) || slash != '/') return cores;
    return free_cores_of(cores, running);
}

} // namespace lumenfold::image
