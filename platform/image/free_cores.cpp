#include "platform/image/free_cores.hpp"

#include "platform/os/load_average.hpp"

#include <algorithm>
#include <thread>

namespace lumenfold::image {

unsigned free_cores_of(unsigned cores, unsigned running) {
    cores = std::max(1u, cores);
    const unsigned others = running > 0 ? running - 1 : 0;
    return others >= cores ? 1u : std::max(1u, cores - others);
}

unsigned free_cores() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::optional<os::LoadAverage> load = os::read_load_average();
    return load ? free_cores_of(cores, load->runnable) : cores;
}

} // namespace lumenfold::image
