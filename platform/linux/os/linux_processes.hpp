#pragma once

// Child processes on Linux: posix_spawn with the child's descriptors, group and signals set up
// in the spawn itself, so nothing of this program reaches the child even for an instant.

#include "platform/os/process.hpp"

namespace lumenfold::linux_os {

class LinuxProcesses final : public os::ProcessSystem {
public:
    Result<os::StartedProcess> spawn(const os::Command& command) override;
};

} // namespace lumenfold::linux_os
