#include "platform/linux/os/linux_system.hpp"

#include <thread>

namespace lumenfold::linux_os {

std::chrono::steady_clock::time_point LinuxClock::monotonic_now() { return std::chrono::steady_clock::now(); }

std::uint64_t LinuxClock::unix_seconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

void LinuxClock::sleep_for(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

} // namespace lumenfold::linux_os
