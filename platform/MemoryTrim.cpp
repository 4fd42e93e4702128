/*
 * Asks glibc to release free heap memory; elsewhere does nothing.
 */
#include "platform/MemoryTrim.h"

#include <malloc.h>

namespace velmora::platform {

void returnFreeMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace velmora::platform
