#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace velmora::platform {

// Memory for whole video frames that live long (a pool's): megabytes each, written in full soon
// after they are made. A large block is mapped on its own, 2 MiB aligned and advised to use huge
// pages, and its pages are mapped in up front: the first write of a frame would otherwise take one
// page fault per 4 KiB, which on a virtual machine costs forty times the write itself. Its length
// is rounded up to whole huge pages where that wastes at most an eighth. Where huge pages are
// refused the block still gets its pages in one system call. A small block comes from the heap.
//
// The memory is not initialised. Any thread.
struct FrameMemory {
    struct Release {
        std::size_t mapped = 0;  // bytes mapped on their own; 0 for a heap block
        void operator()(std::uint8_t* data) const;
    };
    using Block = std::unique_ptr<std::uint8_t[], Release>;

    // Alignment every block has at least.
    static constexpr std::size_t kAlignment = 64;

    // bytes of memory (bytes > 0), or null when there is none to be had.
    [[nodiscard]] static Block allocate(std::size_t bytes);

    // Maps in, in one system call, the pages of writable frame memory got elsewhere (a buffer
    // shared with another process) before its first write. Only advice; small ranges are left.
    static void prefault(void* data, std::size_t bytes);
};

}  // namespace velmora::platform
