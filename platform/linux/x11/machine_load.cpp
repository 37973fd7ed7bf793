#include "platform/linux/x11/machine_load.hpp"

#include "platform/os/load_average.hpp"

#include <thread>

namespace lumenfold::x11 {

bool cores_to_spare_of(unsigned cores, double one_minute, unsigned running) {
    const unsigned others = running > 0 ? running - 1 : 0;
    return others + 3 <= cores && one_minute + 3 <= double(cores);
}

bool cores_to_spare() {
    const std::optional<os::LoadAverage> load = os::read_load_average();
    return load && cores_to_spare_of(std::thread::hardware_concurrency(), load->one_minute, load->runnable);
}

} // namespace lumenfold::x11
