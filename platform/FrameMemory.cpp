/*
 * Hands out frame memory in two ways: small or oversized requests come from aligned_alloc, larger
 * ones from an anonymous mapping trimmed to a kHugePage boundary. Release records which kind a
 * block is, so one Block type frees either with free or with munmap of the recorded length.
 */
#include "platform/FrameMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

namespace velmora::platform {

namespace {

// Below this a block is not worth a mapping of its own.
constexpr std::size_t kMappedMinimum = std::size_t(1) << 20;
// The size of a huge page on x86-64 and arm64 with 4 KiB pages.
constexpr std::size_t kHugePage = std::size_t(2) << 20;

// length bytes at a kHugePage boundary, mapped on their own, or null.
std::uint8_t* mapAligned(std::size_t length) {
    // One extra huge page guarantees an aligned start inside the mapping; allocate keeps length
    // small enough that this addition cannot overflow.
    const std::size_t padded = length + kHugePage;
    void* raw = ::mmap(nullptr, padded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        return nullptr;
    }
    const auto begin = reinterpret_cast<std::uintptr_t>(raw);
    // Rounds up: a start of 0x7f0000101000 becomes 0x7f0000200000, and the 0xff000 bytes before it
    // are unmapped.
    const std::uintptr_t aligned = (begin + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > begin) {
        ::munmap(raw, aligned - begin);
    }
    const std::uintptr_t end = begin + padded;
    // The tail past aligned + length is whatever of the extra huge page the head did not use.
    if (end > aligned + length) {
        ::munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
    }
    return reinterpret_cast<std::uint8_t*>(aligned);
}

}  // namespace

void FrameMemory::Release::operator()(std::uint8_t* data) const {
    if (data == nullptr) {
        return;
    }
    // A nonzero length marks a mapAligned block and must equal what was kept there.
    if (mapped > 0) {
        ::munmap(data, mapped);
    } else {
        std::free(data);
    }
}

FrameMemory::Block FrameMemory::allocate(std::size_t bytes) {
    if (bytes == 0) {
        return Block(nullptr, Release{});
    }
    // aligned_alloc wants a size that is a multiple of the alignment, hence the rounding; the
    // upper bound keeps the huge-page rounding and padding from overflowing.
    if (bytes < kMappedMinimum || bytes > SIZE_MAX - 2 * kHugePage) {
        const std::size_t rounded = (bytes + kAlignment - 1) / kAlignment * kAlignment;
        return Block(static_cast<std::uint8_t*>(std::aligned_alloc(kAlignment, rounded)),
                     Release{});
    }
    static const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    const std::size_t whole = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    // For 7.5 MiB, whole is 8 MiB and wastes 0.5 MiB, at most an eighth, so 8 MiB is mapped; for 3
    // MiB, whole wastes 1 MiB, so pages are rounded instead.
    const std::size_t length =
        whole - bytes <= whole / 8 ? whole : (bytes + page - 1) / page * page;
    std::uint8_t* data = mapAligned(length);
    if (data == nullptr) {
        return Block(nullptr, Release{});
    }
    // Both only advice: where refused, the first write maps the pages as it reaches them.
#if defined(MADV_HUGEPAGE)
    static_cast<void>(::madvise(data, length, MADV_HUGEPAGE));
#endif
#if defined(MADV_POPULATE_WRITE)
    static_cast<void>(::madvise(data, length, MADV_POPULATE_WRITE));
#endif
    return Block(data, Release{length});
}

void FrameMemory::prefault(void* data, std::size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
    static const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    // Only whole pages inside the buffer are advised: with 4 KiB pages, data 0x1010 and 0x3000
    // bytes give 0x2000 to 0x4000.
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) / page * page;
    if (data != nullptr && bytes >= kMappedMinimum && end > begin) {
        static_cast<void>(
            ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE));
    }
#else
    static_cast<void>(data);
    static_cast<void>(bytes);
#endif
}

}  // namespace velmora::platform
