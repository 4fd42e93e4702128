#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>

namespace velmora::platform {

// Room for the bookkeeping of one std::shared_ptr, kept beside an object that lives elsewhere (in
// a pool made up front), so that the object can be shared again and again without allocating: on
// a real-time thread, where neither malloc nor free may run.
struct SharedRoom {
    alignas(std::max_align_t) std::byte bytes[128];
};

namespace detail {

// Hands out the room as the control block's memory; its deallocate() is the last thing the
// shared_ptr does, after the block is gone, so release may hand the object out again at once.
template <typename Value, typename Release>
struct RoomAllocator {
    using value_type = Value;

    RoomAllocator(SharedRoom* where, Release onRelease)
        : room(where), release(std::move(onRelease)) {}
    template <typename Other>
    RoomAllocator(  // NOLINT(google-explicit-constructor): allocators convert implicitly
        const RoomAllocator<Other, Release>& other)
        : room(other.room), release(other.release) {}

    Value* allocate(std::size_t /*count: always one control block*/) {
        static_assert(
            sizeof(Value) <= sizeof(SharedRoom::bytes) && alignof(Value) <= alignof(SharedRoom),
            "a control block does not fit its room");
        return reinterpret_cast<Value*>(room->bytes);
    }
    void deallocate(Value* /*block*/, std::size_t /*count*/) { release(); }

    friend bool operator==(const RoomAllocator& a, const RoomAllocator& b) {
        return a.room == b.room;
    }

    SharedRoom* room;
    Release release;
};

}  // namespace detail

// Shares object, which its holders never delete: once the last holder (and weak holder) let go,
// release() runs, on that holder's thread. room must stay free until then: one share per room at
// a time.
template <typename T, typename Release>
std::shared_ptr<T> shareInPlace(T* object, SharedRoom& room, Release release) {
    return std::shared_ptr<T>(
        object, [](T* /*kept by its pool*/) {},
        detail::RoomAllocator<T, Release>(&room, std::move(release)));
}

// One object of a pool made up front, with the room to share it: free while nobody holds it.
template <typename T>
struct SharedSlot {
    // The object shared, or null while it is out. Once its last holder let go, release() runs,
    // then the slot is free again.
    template <typename Release>
    std::shared_ptr<T> tryShare(Release release) {
        if (!free.load(std::memory_order_relaxed) ||
            !free.exchange(false, std::memory_order_acquire)) {
            return nullptr;
        }
        return shareInPlace(object.get(), room, Freeing<Release>{std::move(release), this});
    }

    std::unique_ptr<T> object;
    SharedRoom room;
    std::atomic<bool> free{true};

private:
    template <typename Release>
    struct Freeing {
        Release release;
        SharedSlot* slot;
        void operator()() const {
            release();
            slot->free.store(true, std::memory_order_release);
        }
    };
};

}  // namespace velmora::platform
