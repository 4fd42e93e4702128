#pragma once

#include <array>
#include <atomic>

namespace velmora::platform {

// Three slots handed between one writer thread and one reader thread so that the reader always
// gets the newest finished slot and neither side ever waits or allocates: the writer fills
// back() and publish()es it, which replaces a published slot the reader has not taken yet
// (latest wins); the reader's takeNewest() returns the newest published slot, or null when
// nothing new was published since its last take. A taken slot stays the reader's until its next
// successful take.
//
// Threads: one writer and one reader at a time, each calling only its own side.
template <class Slot>
class TripleBuffer {
public:
    TripleBuffer() = default;
    TripleBuffer(const TripleBuffer&) = delete;
    TripleBuffer& operator=(const TripleBuffer&) = delete;

    // Writer: the slot to fill next.
    [[nodiscard]] Slot& back() { return slots_[back_]; }

    // Writer: hands back() to the reader.
    void publish() { back_ = middle_.exchange(back_ | kFresh, std::memory_order_acq_rel) & kIndex; }

    // Reader: the newest published slot not taken yet, or null.
    [[nodiscard]] Slot* takeNewest() {
        if ((middle_.load(std::memory_order_relaxed) & kFresh) == 0) {
            return nullptr;
        }
        front_ = middle_.exchange(front_, std::memory_order_acq_rel) & kIndex;
        return &slots_[front_];
    }

    // Reader: whether a publish() is waiting to be taken.
    [[nodiscard]] bool hasNewest() const {
        return (middle_.load(std::memory_order_acquire) & kFresh) != 0;
    }

    // All three slots, for setting them up before either side runs.
    [[nodiscard]] std::array<Slot, 3>& slots() { return slots_; }

private:
    static constexpr unsigned kIndex = 3;
    static constexpr unsigned kFresh = 4;

    std::array<Slot, 3> slots_{};
    unsigned back_ = 0;                // the writer's
    std::atomic<unsigned> middle_{1};  // exchanged; kFresh while published and not taken
    unsigned front_ = 2;               // the reader's
};

}  // namespace velmora::platform
