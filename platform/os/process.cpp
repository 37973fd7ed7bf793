#include "platform/os/process.hpp"

namespace lumenfold::os {

Command shell_command(std::string_view text, std::optional<std::filesystem::path> cwd) {
    return Command{.program = "/bin/sh",
                   .argv = {"sh", "-c", std::string(text)},
                   .cwd = std::move(cwd),
                   .own_group = true,
                   .pipe_stderr = true};
}

} // namespace lumenfold::os
