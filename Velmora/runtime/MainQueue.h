#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Clock.h"
#include "platform/SerialQueue.h"

namespace velmora {

// The tray program's main queue: work handed to it runs on the thread of the Qt event loop (the
// thread that created the QCoreApplication), one item at a time, in deadline order, items with the
// same deadline in the order they were added. Deadlines are times of the queue's clock, so
// debounces, polls and timers on the main thread run on virtual time in tests:
//
//     clock->advance(d);
//     mainQueue.runDue();   // on the main thread: runs everything due by now()
//
// With the real clock a precise single-shot QTimer wakes the event loop at the next deadline.
// With a virtual clock nothing runs until the clock moves (the clock's listener posts a wake-up to
// the event loop) or runDue() is called.
//
// async/asyncAfter/every may be called from any thread. Create and destroy the queue on the main
// thread; work not yet run when it dies never runs.
class MainQueue {
public:
    explicit MainQueue(std::shared_ptr<platform::Clock> clock = platform::SystemClock::shared());
    ~MainQueue();

    MainQueue(const MainQueue&) = delete;
    MainQueue& operator=(const MainQueue&) = delete;

    [[nodiscard]] const std::shared_ptr<platform::Clock>& clock() const { return clock_; }

    void async(std::function<void()> fn);
    void asyncAfter(platform::Nanos delay, std::function<void()> fn);
    void asyncAfter(platform::Nanos delay, std::shared_ptr<platform::WorkItem> item);
    void asyncAt(platform::Nanos deadline, std::shared_ptr<platform::WorkItem> item);

    // A repeating timer: fn runs every `interval`, first one interval from now, on fixed-rate
    // deadlines (a late tick does not shift the later ones; ticks missed while the loop was busy
    // run once). Cancelling the returned item stops it.
    std::shared_ptr<platform::WorkItem> every(platform::Nanos interval, std::function<void()> fn);

    // True on the main thread.
    [[nodiscard]] bool isCurrent() const;

    // Main thread only: runs every item due by now(), including items they add that are due, and
    // returns how many ran.
    int runDue();

private:
    struct Entry {
        platform::Nanos deadline;
        std::uint64_t seq;
        std::shared_ptr<platform::WorkItem> item;
    };
    void enqueue(platform::Nanos deadline, std::shared_ptr<platform::WorkItem> item);
    void wake();   // any thread: ask the main thread to run what is due
    void rearm();  // main thread: arm the timer for the next deadline (real clock)

    const std::shared_ptr<platform::Clock> clock_;
    std::mutex mutex_;            // guards entries_, nextSeq_
    std::vector<Entry> entries_;  // a heap, earliest (deadline, seq) at the front
    std::uint64_t nextSeq_ = 0;
    std::unique_ptr<QObject> context_;  // receives the wake-ups; dies first in the destructor
    std::unique_ptr<QTimer> timer_;
    std::uint64_t listenerId_ = 0;
};

}  // namespace velmora
