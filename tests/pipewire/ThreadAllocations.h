#pragma once

#include <cstdint>

namespace velmora::test {

// How many times operator new ran on the calling thread so far (this test program replaces it to
// count). Lets a test show that a callback PipeWire runs on its real-time thread allocates
// nothing: read it at the start of two cycles in a row.
std::uint64_t threadAllocations();

}  // namespace velmora::test
