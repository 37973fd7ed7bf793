#pragma once

#include "platform/os/tcp_probe.hpp"

namespace lumenfold::linux_os {

// A non-blocking connect, waited for with poll.
class LinuxTcpProbe final : public os::TcpProbe {
public:
    Status connect(std::string_view address, std::chrono::milliseconds timeout) override;
};

} // namespace lumenfold::linux_os
