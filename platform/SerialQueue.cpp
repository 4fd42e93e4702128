#include "platform/SerialQueue.h"

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <exception>

namespace velmora::platform {

namespace {

// Linux thread names hold 15 bytes; cut there without splitting a UTF-8 sequence.
std::string threadNameFor(const std::string& label) {
    constexpr std::size_t kMax = 15;
    if (label.size() <= kMax) {
        return label;
    }
    std::size_t n = kMax;
    while (n > 0 && (static_cast<unsigned char>(label[n]) & 0xC0) == 0x80) {
        --n;
    }
    return label.substr(0, n);
}

Nanos saturatingAdd(Nanos a, Nanos b) {
    if (b > Nanos::zero() && a > Nanos::max() - b) {
        return Nanos::max();
    }
    if (b < Nanos::zero() && a < Nanos::min() - b) {
        return Nanos::min();
    }
    return a + b;
}

// True when a runs after b.
bool runsAfter(const auto& a, const auto& b) {
    if (a.deadline != b.deadline) {
        return a.deadline > b.deadline;
    }
    if (a.barrier != b.barrier) {
        return a.barrier;
    }
    return a.seq > b.seq;
}

// A real-clock wait is cut into pieces no longer than this, so that a far deadline cannot
// overflow the condition variable's time arithmetic.
constexpr Nanos kLongestWait = std::chrono::hours(1);

}  // namespace

void WorkItem::perform() {
    if (!isCancelled()) {
        fn_();
    }
}

SerialQueue::SerialQueue(std::string label, std::shared_ptr<Clock> clock, Scheduling scheduling)
    : label_(std::move(label)),
      clock_(clock ? std::move(clock) : SystemClock::shared()),
      scheduling_(scheduling),
      listenerId_(clock_->addListener([this] { onClockMoved(); })),
      thread_([this] { run(); }) {}

SerialQueue::~SerialQueue() {
    assert(!isCurrent() && "a SerialQueue must not be destroyed on its own thread");
    // First, so that an advance on another thread can no longer reach this object.
    clock_->removeListener(listenerId_);
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    thread_.join();
    // Dropped work is destroyed here, outside the lock: its captures may post to this queue
    // again, which enqueue() ignores now.
    std::vector<Entry> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(entries_);
    }
}

void SerialQueue::async(std::function<void()> fn) {
    enqueue(Nanos::zero(), true, false, std::make_shared<WorkItem>(std::move(fn)));
}

void SerialQueue::async(std::shared_ptr<WorkItem> item) {
    enqueue(Nanos::zero(), true, false, std::move(item));
}

void SerialQueue::asyncAfter(Nanos delay, std::function<void()> fn) {
    enqueue(delay, true, false, std::make_shared<WorkItem>(std::move(fn)));
}

void SerialQueue::asyncAfter(Nanos delay, std::shared_ptr<WorkItem> item) {
    enqueue(delay, true, false, std::move(item));
}

void SerialQueue::asyncAt(Nanos deadline, std::shared_ptr<WorkItem> item) {
    enqueue(deadline, false, false, std::move(item));
}

void SerialQueue::sync(const std::function<void()>& fn) {
    if (isCurrent()) {
        fn();
        return;
    }
    struct Waiter {
        std::mutex mutex;  // guards done and error
        std::condition_variable cv;
        bool done = false;
        std::exception_ptr error;
    } waiter;
    enqueue(Nanos::zero(), true, true, std::make_shared<WorkItem>([&fn, &waiter] {
                std::exception_ptr error;
                try {
                    fn();
                } catch (...) {
                    error = std::current_exception();
                }
                // Notified under the lock: once the waiter sees done it destroys itself.
                std::lock_guard lock(waiter.mutex);
                waiter.error = error;
                waiter.done = true;
                waiter.cv.notify_one();
            }));
    std::unique_lock lock(waiter.mutex);
    waiter.cv.wait(lock, [&waiter] { return waiter.done; });
    if (waiter.error) {
        std::rethrow_exception(waiter.error);
    }
}

bool SerialQueue::isCurrent() const {
    return std::this_thread::get_id() == thread_.get_id();
}

void SerialQueue::enqueue(Nanos when, bool relativeToNow, bool barrier,
                          std::shared_ptr<WorkItem> item) {
    if (!item) {
        return;
    }
    bool wake = false;
    std::shared_ptr<WorkItem> dropped;  // work added while stopping, released outside the lock
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            dropped = std::move(item);
        } else {
            // The time is read under the lock so that work added "now" gets deadlines in the
            // order of seq: async() is FIFO across threads as well.
            const Nanos deadline = relativeToNow ? saturatingAdd(clock_->now(), when) : when;
            const std::uint64_t seq = nextSeq_++;
            entries_.push_back(Entry{deadline, barrier, seq, std::move(item)});
            std::push_heap(entries_.begin(), entries_.end(),
                           [](const Entry& a, const Entry& b) { return runsAfter(a, b); });
            // Only a new front changes what the thread waits for.
            wake = entries_.front().seq == seq;
            if (wake) {
                ++wakeups_;
            }
        }
    }
    if (wake) {
        cv_.notify_one();
    }
}

void SerialQueue::onClockMoved() {
    {
        std::lock_guard lock(mutex_);
        ++wakeups_;
    }
    cv_.notify_one();
}

void SerialQueue::useFrameClockScheduling() {
    // All best effort: without the right to a real-time priority (RLIMIT_RTPRIO) the thread
    // raises its nice value instead, without the right to that (RLIMIT_NICE) it keeps it, and the
    // slack alone still trims each wait. A forked child does not inherit the real-time policy.
    ::prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
    sched_param param{};
    param.sched_priority = kFrameClockRealtimePriority;
    if (::sched_setscheduler(::gettid(), SCHED_FIFO | SCHED_RESET_ON_FORK, &param) != 0) {
        static_cast<void>(::setpriority(PRIO_PROCESS, ::gettid(), kFrameClockNice));
    }
}

void SerialQueue::run() {
    pthread_setname_np(pthread_self(), threadNameFor(label_).c_str());
    if (scheduling_ == Scheduling::FrameClock) {
        useFrameClockScheduling();
    }
    const auto heapOrder = [](const Entry& a, const Entry& b) { return runsAfter(a, b); };
    const bool isVirtual = clock_->isVirtual();

    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (entries_.empty()) {
            cv_.wait(lock, [this] { return stopping_ || !entries_.empty(); });
            continue;
        }
        const Nanos deadline = entries_.front().deadline;
        const Nanos now = clock_->now();
        if (deadline <= now || entries_.front().item->isCancelled()) {
            std::pop_heap(entries_.begin(), entries_.end(), heapOrder);
            std::shared_ptr<WorkItem> item = std::move(entries_.back().item);
            entries_.pop_back();
            lock.unlock();
            item->perform();  // skips a cancelled item
            item.reset();     // its captures die outside the lock too
            lock.lock();
            continue;
        }
        const std::uint64_t seen = wakeups_;
        const auto woken = [this, seen] { return stopping_ || wakeups_ != seen; };
        if (isVirtual) {
            // Only new work or an advance of the clock can make anything due.
            cv_.wait(lock, woken);
        } else {
            cv_.wait_for(lock, std::min(deadline - now, kLongestWait), woken);
        }
    }
}

}  // namespace velmora::platform
