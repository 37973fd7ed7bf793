#include "platform/linux/os/linux_system.hpp"

#include <cerrno>
#include <cstring>
#include <sys/random.h>

namespace lumenfold::linux_os {

Status LinuxRandom::fill(std::span<std::byte> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

} // namespace lumenfold::linux_os
