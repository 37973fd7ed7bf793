#pragma once

// Child processes with a standard-output pipe, and the TCP probe, on Linux.

#include "platform/os/child_process.hpp"
#include "platform/os/tcp_probe.hpp"

namespace lumenfold::linux_os {

// posix_spawn with the child's descriptors set up in the spawn itself, so no descriptor of this
// program (the single-instance lock among them) ever reaches the child, even for an instant.
class LinuxProcessSpawner final : public os::ProcessSpawner {
public:
    Result<os::StartedProcess> spawn_with_output(const std::filesystem::path& program,
                                                 const std::vector<std::string>& args) override;
};

// A non-blocking connect, waited for with poll.
class LinuxTcpProbe final : public os::TcpProbe {
public:
    Status connect(std::string_view address, std::chrono::milliseconds timeout) override;
};

} // namespace lumenfold::linux_os
