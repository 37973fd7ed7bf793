#pragma once

namespace lumenfold::image {

// How many of the machine's cores no other thread is running on at this moment, counting the
// caller's own core as free: at least 1, at most the hardware concurrency. Threads beyond this
// only wait for a core and make the picture later, not sooner.
unsigned free_cores();

// The same from the kernel's count of runnable threads (the caller among them), for `cores`.
unsigned free_cores_of(unsigned cores, unsigned running);

} // namespace lumenfold::image
