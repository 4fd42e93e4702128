/*
 * Keeps a daemon process running: a background thread polls the process's pidfd together with an
 * eventfd used to wake it, and when the process ends it queues ended() on the serial queue, which
 * logs and schedules startAgain() after a backoff pause. startAgain() calls the Start callback and
 * then follows the new process, retries after another pause, or forgets. Every follow or forget
 * bumps run_, and queued ended() and startAgain() calls carrying an older run do nothing. New
 * descriptors reach the thread through mutex_-guarded fields plus a write to the eventfd.
 */
#include "Velmora/extension/DaemonKeeper.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace velmora {

namespace {

// One decimal place: 1500 ms gives "1.5 s".
std::string seconds(platform::Nanos duration) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(duration).count());
    return text;
}

}  // namespace

DaemonKeeper::DaemonKeeper(std::string name, platform::SerialQueue& queue)
    : name_(std::move(name)),
      log_("com.qelvarn.velmora", "DaemonKeeper"),
      queue_(queue),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!wake_) {
        // Without a way to wake it, the thread could never be stopped: nothing is watched.
        log_.error(name_ + " is not watched: " + std::strerror(errno));
        return;
    }
    // The thread starts only once wake_ is open and uses this until stop() joins it.
    thread_ = std::thread([this] { waitForEnds(); });
}

DaemonKeeper::~DaemonKeeper() {
    stop();
}

void DaemonKeeper::stop() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock before the wake, so the woken thread sees it at its next locked check
        // and returns.
        stopping_ = true;
    }
    const std::uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
    // Skipped on the watching thread itself, which cannot join itself.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
}

void DaemonKeeper::watch(pid_t pid, Start start, platform::UniqueFd pidfd) {
    // Replaced even for the same process, so any later restart uses the newest callback.
    start_ = std::move(start);
    if (pid_ == pid) {
        return;
    }
    // A new process starts with a fresh backoff, so earlier quick ends do not lengthen its pauses.
    backoff_.reset();
    follow(pid, std::move(pidfd));
}

void DaemonKeeper::forget() {
    cancelRestart();
    pid_.reset();
    start_ = nullptr;
    // The new run makes queued ended() and startAgain() calls stale, and the empty descriptor
    // stops the thread watching the old process.
    handOver(platform::UniqueFd(), ++run_);
}

bool DaemonKeeper::isKeeping() const {
    return pid_.has_value() || restart_ != nullptr;
}

void DaemonKeeper::follow(pid_t pid, platform::UniqueFd pidfd) {
    cancelRestart();
    pid_ = pid;
    // Start time, later used to measure how long the process ran.
    startedAt_ = queue_.clock()->now();
    const std::uint64_t run = ++run_;
    if (!pidfd) {
        // pidfd_open() gives -1 when the process no longer exists, leaving pidfd empty.
        pidfd = platform::UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    }
    if (!pidfd) {
        // Ended already (or never to be seen): the same as an end seen later.
        handOver(platform::UniqueFd(), run);
        // Queued rather than called, so it runs as a queue task after follow() returns, like an
        // end the thread reports.
        queue_.async([this, run] { ended(run); });
        return;
    }
    handOver(std::move(pidfd), run);
}

void DaemonKeeper::ended(std::uint64_t run) {
    // Stale run, or the process already forgotten.
    if (run != run_ || !pid_) {
        return;
    }
    const platform::Nanos ran = queue_.clock()->now() - startedAt_;
    // The pause follows from how long the process ran; the backoff also counts ends in a row.
    const platform::Nanos pause = backoff_.pauseAfter(ran);
    std::string line = name_ + " (process " + std::to_string(*pid_) + ") ended after " +
                       seconds(ran) + "; starting it again in " + seconds(pause);
    if (backoff_.endsInARow() > 1) {
        line += " (" + std::to_string(backoff_.endsInARow()) + " quick ends in a row)";
    }
    log_.notice(line);
    pid_.reset();
    scheduleRestart(pause, run);
}

void DaemonKeeper::scheduleRestart(platform::Nanos pause, std::uint64_t run) {
    // Kept so cancelRestart() can cancel it and isKeeping() reports a pending restart.
    restart_ = std::make_shared<platform::WorkItem>([this, run] { startAgain(run); });
    queue_.asyncAfter(pause, restart_);
}

void DaemonKeeper::startAgain(std::uint64_t run) {
    if (run != run_) {
        return;
    }
    restart_.reset();
    // No callback counts as not wanted, which leads to forget().
    Started started = start_ ? start_() : Started::notWanted();
    switch (started.outcome) {
        case Started::Outcome::unwanted:
            log_.notice(name_ + " is not started again");
            forget();
            return;
        case Started::Outcome::failed: {
            // A failed start is passed to the backoff as a run of zero length.
            const platform::Nanos pause = backoff_.pauseAfter(platform::Nanos(0));
            log_.notice(name_ + " did not start; trying again in " + seconds(pause));
            // Same run, since no new process is followed.
            scheduleRestart(pause, run);
            return;
        }
        case Started::Outcome::started:
            follow(started.pid, std::move(started.pidfd));
            return;
    }
}

void DaemonKeeper::cancelRestart() {
    if (restart_) {
        restart_->cancel();
        restart_.reset();
    }
}

void DaemonKeeper::handOver(platform::UniqueFd pidfd, std::uint64_t run) {
    {
        std::lock_guard lock(mutex_);
        // Replaces any descriptor the thread has not yet taken; only the latest handover counts.
        nextPidfd_ = std::move(pidfd);
        nextRun_ = run;
        handedOver_ = true;
    }
    const std::uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
}

void DaemonKeeper::waitForEnds() {
    platform::UniqueFd pidfd;
    std::uint64_t run = 0;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
            if (handedOver_) {
                pidfd = std::move(nextPidfd_);
                run = nextRun_;
                handedOver_ = false;
            }
        }
        // A descriptor of -1 is left out by poll().
        pollfd fds[2] = {{wake_.get(), POLLIN, 0}, {pidfd.get(), POLLIN, 0}};
        // Blocks without a timeout until a wake or an end.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            log_.error(std::string("Cannot watch ") + name_ + ": " + std::strerror(errno));
            return;
        }
        // The read takes the eventfd's count back to zero; the loop then rechecks stopping_ and
        // the handover, and a pidfd also ready is seen again on the next poll.
        if ((fds[0].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            (void)!::read(wake_.get(), &count, sizeof count);
            continue;
        }
        // Any event on the pidfd counts as the end; resetting it stops a second report, and poll()
        // skips the -1 until the next handover.
        if (fds[1].revents != 0) {
            pidfd.reset();
            queue_.async([this, run] { ended(run); });
        }
    }
}

}  // namespace velmora
