#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"

namespace velmora::platform {

// A unit of work that can be cancelled before it runs. Cancelling a running item does not stop
// it; it only keeps it from running later.
//
// Any thread.
class WorkItem {
public:
    explicit WorkItem(std::function<void()> fn) : fn_(std::move(fn)) {}

    void cancel() { cancelled_.store(true, std::memory_order_release); }
    [[nodiscard]] bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }

    // Runs the work unless cancelled.
    void perform();

private:
    std::function<void()> fn_;
    std::atomic<bool> cancelled_{false};
};

// A serial queue on one named thread (the label, cut to 15 bytes, is the thread's name): work
// runs one item at a time, in deadline order, items with the same deadline in the order they were
// added. Deadlines are absolute times of the queue's clock: async() is due now, asyncAfter() at
// now + delay, asyncAt() at the given time. A cancelled item is skipped.
//
// Virtual time (a clock whose isVirtual() is true, such as VirtualClock): the queue thread never
// polls; it sleeps on its condition variable and is woken by new work and by the clock's listener
// after each advance. Time does not pass while work runs, so every item due after an advance runs
// with now() equal to the advanced time, not at its own deadline. The contract tests rely on:
//
//     clock->advance(d);
//     queue.sync([] {});
//
// returns only after every item whose deadline is <= now() has run, including items that those
// items added with a deadline <= now() (async() from a due item, a timer's next tick that is
// already due). This holds because sync() work is ordered after all work whose deadline is at or
// before its own, whenever that work was added (and only sync() work gets this place). A due item
// that keeps adding due work forever (async() of itself) therefore keeps sync() from returning.
// Work that hops between queues on one clock settles by sync() on each queue in the order the
// work flows (a.sync(), then b.sync(); again a.sync() if b posts back to a).
//
// All operations may be called from any thread, including the queue's own. Destruction drops the
// work not yet started (it never runs), waits for the running item and joins the thread; it must
// not be called from the queue's own thread, nor while another thread is inside sync().
class SerialQueue {
public:
    // How the queue's thread is scheduled. FrameClock is for a queue whose work must start on time
    // even while every core is busy (the virtual camera's frame clock): its thread takes the
    // real-time policy SCHED_FIFO at priority kFrameClockRealtimePriority where the system allows
    // it, else nice kFrameClockNice where allowed, and its waits end with 1 µs of timer slack
    // instead of the default 50 µs. Nice alone does not reach across the scheduler's session
    // groups, so under load from other sessions only the real-time policy keeps ticks on time.
    // The priority is the lowest there is, below PipeWire's own real-time threads, and a tick's
    // work is a millisecond or two of every 33, so the frame clock never keeps the threads that
    // carry its frames on (PipeWire's, the client's) from running.
    enum class Scheduling { Normal, FrameClock };
    static constexpr int kFrameClockRealtimePriority = 1;
    static constexpr int kFrameClockNice = -10;

    explicit SerialQueue(std::string label, std::shared_ptr<Clock> clock = SystemClock::shared(),
                         Scheduling scheduling = Scheduling::Normal);
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    [[nodiscard]] const std::string& label() const { return label_; }
    [[nodiscard]] const std::shared_ptr<Clock>& clock() const { return clock_; }

    void async(std::function<void()> fn);
    void async(std::shared_ptr<WorkItem> item);
    void asyncAfter(Nanos delay, std::function<void()> fn);
    void asyncAfter(Nanos delay, std::shared_ptr<WorkItem> item);
    void asyncAt(Nanos deadline, std::shared_ptr<WorkItem> item);

    // Runs fn on the queue and waits for it; an exception fn throws is rethrown here. Called on
    // the queue itself it runs fn at once. Otherwise fn runs after all work due by now (see the
    // virtual-time contract above).
    void sync(const std::function<void()>& fn);

    // True when called from this queue's thread.
    [[nodiscard]] bool isCurrent() const;

private:
    struct Entry {
        Nanos deadline;
        bool barrier;  // sync() work: after all work with a deadline at or before its own
        std::uint64_t seq;
        std::shared_ptr<WorkItem> item;
    };

    void enqueue(Nanos deadline, bool relativeToNow, bool barrier, std::shared_ptr<WorkItem> item);
    void run();
    // Queue thread, once at its start.
    void useFrameClockScheduling();
    void onClockMoved();

    const std::string label_;
    const std::shared_ptr<Clock> clock_;
    const Scheduling scheduling_;

    std::mutex mutex_;  // guards entries_, nextSeq_, wakeups_, stopping_
    std::condition_variable cv_;
    std::vector<Entry> entries_;  // a heap, earliest (deadline, barrier, seq) at the front
    std::uint64_t nextSeq_ = 0;
    std::uint64_t wakeups_ = 0;  // bumped when the front entry changes or the clock moved
    bool stopping_ = false;

    const std::uint64_t listenerId_;  // removed first in the destructor
    std::thread thread_;              // last: started when everything above is ready
};

}  // namespace velmora::platform
