#pragma once

// The shell of the run action on Linux: `/bin/sh -c`, started with posix_spawn in a process group
// of its own, waited for through a pidfd.

#include "platform/os/process.hpp"

namespace lumenfold::linux_os {

class LinuxProcesses final : public os::ProcessSystem {
public:
    Result<std::unique_ptr<os::ShellProcess>> start_shell(std::string_view command,
                                                          const std::optional<std::filesystem::path>& cwd) override;
};

} // namespace lumenfold::linux_os
