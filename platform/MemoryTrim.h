#pragma once

namespace velmora::platform {

// Gives the memory the allocator holds free back to the system: after a burst of large
// allocations (a render, an import, a recording) the freed blocks would otherwise stay resident
// in the allocator's heaps until the process ends. Costs a walk of the heaps; call it when such
// work ends, not per frame. Any thread.
void returnFreeMemory();

}  // namespace velmora::platform
