#pragma once

#include "platform/result.hpp"

#include <cstddef>
#include <functional>

namespace lumenfold::os {

// Runs `body` on a new thread with a stack of `stack_bytes` and waits for it to end. Fails, without
// running anything, when the thread cannot be started.
Status run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> body);

} // namespace lumenfold::os
