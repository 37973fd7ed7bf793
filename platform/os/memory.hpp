#pragma once

namespace lumenfold::os {

// Hands the allocator's free memory back to the system. After a burst of work on many threads
// (a thousand device actions at once) the allocator keeps what the burst freed, in every thread's
// arena, for good; this returns it.
void release_free_memory();

} // namespace lumenfold::os
