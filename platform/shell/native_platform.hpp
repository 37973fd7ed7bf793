#pragma once

// The platform the program runs on, as the backend that the build picked makes it.

#include "platform/os/os.hpp"
#include "platform/result.hpp"
#include "platform/shell/backend.hpp"

#include <memory>

namespace lumenfold::shell {

// The shell's backend and every OS facility of this platform, owned together for the life of the
// program.
class NativePlatform {
public:
    virtual ~NativePlatform() = default;
    virtual Backend& backend() = 0;
    // The facilities, each one owned by this platform.
    virtual os::Os os() = 0;
};

// Makes the platform, from the command line as main() got it; the calling thread becomes the main
// thread. Fails with the reason the platform cannot run here, such as no display to talk to.
// Defined by the backend that the build picked; make one per process.
Result<std::unique_ptr<NativePlatform>> make_native_platform(int argc, char** argv);

} // namespace lumenfold::shell
