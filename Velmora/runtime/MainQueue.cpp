/*
 * Keeps timed work in a mutex-guarded heap. Any thread enqueues work and posts a queued wake-up to
 * a context object on the main thread, where runDue pops and performs every due, uncancelled item
 * and then rearms one single-shot timer for the next deadline. Repeating work re-enqueues itself
 * from its own closure. With a virtual clock the timer stays idle, and the clock's listener posts
 * the wake-ups instead.
 */
#include "Velmora/runtime/MainQueue.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <optional>

namespace velmora {

using platform::Nanos;
using platform::WorkItem;

namespace {

// The comparison is inverted because the std heap functions build a max-heap, so the earliest
// deadline stays at the front, and among equal deadlines the lowest sequence number.
struct Later {
    template <typename E>
    bool operator()(const E& a, const E& b) const {
        return a.deadline != b.deadline ? a.deadline > b.deadline : a.seq > b.seq;
    }
};

}  // namespace

MainQueue::MainQueue(std::shared_ptr<platform::Clock> clock)
    : clock_(std::move(clock)),
      context_(std::make_unique<QObject>()),
      timer_(std::make_unique<QTimer>()) {
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_.get(), &QTimer::timeout, context_.get(), [this] { runDue(); });
    if (clock_->isVirtual()) {
        listenerId_ = clock_->addListener([this] { wake(); });
    }
}

MainQueue::~MainQueue() {
    if (listenerId_ != 0) {
        clock_->removeListener(listenerId_);
    }
    // The timer goes first, so no timeout can call runDue once the context that receives the
    // wake-ups is being destroyed.
    timer_.reset();
    context_.reset();  // queued wake-ups addressed to it are dropped
}

void MainQueue::async(std::function<void()> fn) {
    asyncAfter(Nanos{0}, std::move(fn));
}

void MainQueue::asyncAfter(Nanos delay, std::function<void()> fn) {
    asyncAfter(delay, std::make_shared<WorkItem>(std::move(fn)));
}

void MainQueue::asyncAfter(Nanos delay, std::shared_ptr<WorkItem> item) {
    // A negative delay counts as zero, so such work is due at the current time.
    enqueue(clock_->now() + std::max(delay, Nanos{0}), std::move(item));
}

void MainQueue::asyncAt(Nanos deadline, std::shared_ptr<WorkItem> item) {
    enqueue(deadline, std::move(item));
}

std::shared_ptr<WorkItem> MainQueue::every(Nanos interval, std::function<void()> fn) {
    // Intervals of zero or less become one nanosecond, so the catch-up division below never
    // divides by zero.
    interval = std::max(interval, Nanos{1});
    // Holds the next deadline and a weak link to the item itself; the link is weak so the closure
    // does not keep its own item alive.
    auto state = std::make_shared<std::pair<Nanos, std::weak_ptr<WorkItem>>>(
        clock_->now() + interval, std::weak_ptr<WorkItem>{});
    auto item = std::make_shared<WorkItem>([this, state, interval, fn = std::move(fn)] {
        fn();
        auto self = state->second.lock();
        if (!self || self->isCancelled()) {
            return;
        }
        // Fixed rate: skip the ticks already missed, keep the phase.
        const Nanos now = clock_->now();
        Nanos next = state->first + interval;
        if (next <= now) {
            // Example: interval 10, deadline 100, run at 135: next = 110 ≤ 135, so next +=
            // ((135-110)/10 + 1)*10 = 30, giving 140, which keeps the phase on multiples of 10.
            next += ((now - next) / interval + 1) * interval;
        }
        state->first = next;
        enqueue(next, self);
    });
    state->second = item;
    enqueue(state->first, item);
    return item;
}

bool MainQueue::isCurrent() const {
    const auto* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

void MainQueue::enqueue(Nanos deadline, std::shared_ptr<WorkItem> item) {
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(Entry{deadline, nextSeq_++, std::move(item)});
        std::push_heap(entries_.begin(), entries_.end(), Later{});
    }
    // Every enqueue posts a wake-up, even for work not yet due; that runDue then only rearms the
    // timer.
    wake();
}

void MainQueue::wake() {
    QMetaObject::invokeMethod(
        context_.get(), [this] { runDue(); }, Qt::QueuedConnection);
}

int MainQueue::runDue() {
    int ran = 0;
    for (;;) {
        std::shared_ptr<WorkItem> item;
        {
            std::lock_guard lock(mutex_);
            // The lock is dropped before perform, so an item may enqueue more work; anything
            // already due runs in this same loop.
            if (entries_.empty() || entries_.front().deadline > clock_->now()) {
                break;
            }
            std::pop_heap(entries_.begin(), entries_.end(), Later{});
            item = std::move(entries_.back().item);
            entries_.pop_back();
        }
        if (!item->isCancelled()) {
            item->perform();
            ++ran;
        }
    }
    rearm();
    return ran;
}

void MainQueue::rearm() {
    // A virtual clock needs no timer, and the timer is null once the destructor has begun.
    if (clock_->isVirtual() || !timer_) {
        return;
    }
    std::optional<Nanos> wait;
    {
        std::lock_guard lock(mutex_);
        if (!entries_.empty()) {
            wait = entries_.front().deadline - clock_->now();
        }
    }
    if (!wait) {
        timer_->stop();
        return;
    }
    // Round up so that the timer never fires before the deadline.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::max(*wait, Nanos{0})).count();
    timer_->start(static_cast<int>(std::min<long long>(ms, 24LL * 3600 * 1000)));
}

}  // namespace velmora
