#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "Velmora/extension/RestartBackoff.h"
#include "platform/Log.h"
#include "platform/SerialQueue.h"
#include "platform/UniqueFd.h"

namespace velmora {

// Keeps a daemon that the program started itself running. A thread of its own waits on the
// process's pidfd; when the process ends, the keeper starts it again on its owner's queue after a
// pause that grows while it keeps ending soon after each start (RestartBackoff, on the queue's
// clock), and logs one line for each restart. It follows the very process each start gives, so a
// daemon that ends at once (another one serves, say) is one more quick end, and a start that
// fails is tried again after the next pause: only the owner's answer that the daemon is no longer
// wanted ends the keeping. A daemon that is stopped on purpose is forgotten before it is stopped,
// so that its end starts nothing.
//
// watch(), forget(), isKeeping() and the restarts run on the owner's queue. stop() ends the
// watching thread, after which nothing reaches the queue from it: call it before the queue stops
// (the destructor calls it too), and stop the queue before the keeper goes, so that no restart
// left on it runs later.
class DaemonKeeper {
public:
    // What one start came to.
    struct Started {
        enum class Outcome {
            started,   // `pid` runs (or ran): it is followed
            failed,    // it did not start (the owner logs why): tried again after a pause
            unwanted,  // no longer wanted: the keeping ends
        };
        Outcome outcome = Outcome::failed;
        pid_t pid = 0;
        // Pins `pid`; invalid: the keeper opens one itself.
        platform::UniqueFd pidfd;

        static Started process(pid_t pid, platform::UniqueFd pidfd = {}) {
            return {Outcome::started, pid, std::move(pidfd)};
        }
        static Started failure() { return {Outcome::failed, 0, {}}; }
        static Started notWanted() { return {Outcome::unwanted, 0, {}}; }
    };
    // Starts the daemon again.
    using Start = std::function<Started()>;

    // name: the daemon as the log names it.
    DaemonKeeper(std::string name, platform::SerialQueue& queue);
    ~DaemonKeeper();

    DaemonKeeper(const DaemonKeeper&) = delete;
    DaemonKeeper& operator=(const DaemonKeeper&) = delete;

    // Queue. Keeps the process `pid`, just started or found running, starting it again through
    // `start` whenever it ends. A new run: the pauses start over. Keeping the process kept now
    // again changes nothing. `pidfd` pins `pid` when given.
    void watch(pid_t pid, Start start, platform::UniqueFd pidfd = {});
    // Queue. Stops keeping the daemon and drops a restart that waits.
    void forget();
    // Queue. Whether a process is watched or its restart waits.
    [[nodiscard]] bool isKeeping() const;
    // Queue. The process watched now.
    [[nodiscard]] std::optional<pid_t> watched() const { return pid_; }

    // Ends and joins the watching thread. Any thread; more calls do nothing.
    void stop();

private:
    // Queue.
    void follow(pid_t pid, platform::UniqueFd pidfd);
    void ended(std::uint64_t run);
    // Waits the next pause, then starts again.
    void scheduleRestart(platform::Nanos pause, std::uint64_t run);
    void startAgain(std::uint64_t run);
    void cancelRestart();
    // Hands the descriptor to watch (none: nothing) to the watching thread.
    void handOver(platform::UniqueFd pidfd, std::uint64_t run);
    // The watching thread.
    void waitForEnds();

    const std::string name_;
    const platform::Log log_;
    platform::SerialQueue& queue_;

    // Queue only.
    Start start_;
    RestartBackoff backoff_;
    std::optional<pid_t> pid_;
    platform::Nanos startedAt_{};
    // Bumped by each watch, restart and forget: the ends of older runs are stale.
    std::uint64_t run_ = 0;
    std::shared_ptr<platform::WorkItem> restart_;

    // From the queue to the watching thread.
    std::mutex mutex_;  // guards the four below
    platform::UniqueFd nextPidfd_;
    std::uint64_t nextRun_ = 0;
    bool handedOver_ = false;
    bool stopping_ = false;
    const platform::UniqueFd wake_;  // an eventfd: a hand-over or stop()

    std::thread thread_;  // last: it uses everything above
};

}  // namespace velmora
