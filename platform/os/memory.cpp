#include "platform/os/memory.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace lumenfold::os {

void release_free_memory() {
#if defined(__GLIBC__)
    // Trims every arena, not only the main one, and gives back the free pages inside them too.
    ::malloc_trim(0);
#endif
}

} // namespace lumenfold::os
