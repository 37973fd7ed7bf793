#pragma once

#include "platform/result.hpp"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace lumenfold::os {

// The read end of a pipe, owned by whoever reads it; destroying it closes it.
class InputStream {
public:
    virtual ~InputStream() = default;
    // Blocks until some bytes arrive and answers how many were put into `out`; 0 at the end of
    // the stream (the writer closed it, or ended).
    virtual Result<std::size_t> read(std::span<char> out) = 0;
};

// A process that this program started. Destroying the record releases what the system keeps
// for it; it never stops the process.
class ChildProcess {
public:
    virtual ~ChildProcess() = default;
    // Ends the process at once, without asking it first. A process that has already ended is no
    // failure.
    virtual Status terminate() = 0;
    // Blocks until the process has ended.
    virtual Status wait() = 0;
};

struct StartedProcess {
    std::unique_ptr<ChildProcess> process;
    std::unique_ptr<InputStream> output; // the child's standard output
};

class ProcessSpawner {
public:
    virtual ~ProcessSpawner() = default;
    // Starts `program` with `args` (the program's own path is not among them) in this program's
    // working folder and environment. Standard input and standard error are the null device,
    // standard output is a pipe whose read end the answer holds, and no other descriptor of this
    // program reaches the child. Fails with the system's error text when the program cannot be
    // started.
    virtual Result<StartedProcess> spawn_with_output(const std::filesystem::path& program,
                                                     const std::vector<std::string>& args) = 0;
};

} // namespace lumenfold::os
