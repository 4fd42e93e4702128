#include "platform/NotifyCenter.h"

#include <limits.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/Files.h"
#include "platform/SerialQueue.h"
#include "platform/UniqueFd.h"

namespace velmora::platform {

namespace {

// A post first writes ".<name>.XXXXXX" beside the target, so a name leaves room for that.
constexpr std::string_view kTempSuffix = ".XXXXXX";
constexpr std::size_t kMaxNameLength = NAME_MAX - 1 - kTempSuffix.size();

// What a delivery queued on the observer's queue needs. The observation and every queued
// delivery share it, so a delivery that outlives the observation finds it dead and does nothing.
struct Registration {
    std::mutex mutex;  // guards alive, running, dropWhenDone and handler
    std::condition_variable idle;
    bool alive = true;
    bool running = false;
    bool dropWhenDone = false;  // the observation died inside the running call
    std::function<void()> handler;
};

std::shared_ptr<Registration> registrationFor(std::function<void()> handler) {
    auto registration = std::make_shared<Registration>();
    registration->handler = std::move(handler);
    return registration;
}

void deliver(const std::shared_ptr<Registration>& registration) {
    {
        std::lock_guard lock(registration->mutex);
        if (!registration->alive) {
            return;
        }
        registration->running = true;
    }
    // Unlocked: the handler may destroy its own observation. Nobody resets the handler while
    // running is set.
    registration->handler();
    std::function<void()> dropped;
    {
        std::lock_guard lock(registration->mutex);
        registration->running = false;
        if (registration->dropWhenDone) {
            dropped = std::move(registration->handler);
        }
    }
    registration->idle.notify_all();
}

// One inotify instance watching the folder for renames onto the name, read by one thread that
// also polls an eventfd so that the destructor can stop it.
class InotifyObservation final : public NotifyCenter::Observation {
public:
    InotifyObservation(std::string name, SerialQueue& queue, std::function<void()> handler,
                       UniqueFd inotify, UniqueFd wake)
        : name_(std::move(name)),
          queue_(queue),
          registration_(registrationFor(std::move(handler))),
          inotify_(std::move(inotify)),
          wake_(std::move(wake)),
          thread_([this] { watch(); }) {}

    ~InotifyObservation() override {
        // The eventfd stays readable from now on, so the watcher leaves its loop for good.
        const std::uint64_t one = 1;
        while (::write(wake_.get(), &one, sizeof one) < 0 && errno == EINTR) {
        }
        thread_.join();
        unregister();
    }

    InotifyObservation(const InotifyObservation&) = delete;
    InotifyObservation& operator=(const InotifyObservation&) = delete;

private:
    void unregister() {
        std::function<void()> dropped;  // destroyed last, outside the lock
        std::unique_lock lock(registration_->mutex);
        registration_->alive = false;
        if (registration_->running && queue_.isCurrent()) {
            // Called from the handler itself: waiting for it to return would never end.
            registration_->dropWhenDone = true;
            return;
        }
        registration_->idle.wait(lock, [this] { return !registration_->running; });
        dropped = std::move(registration_->handler);
    }

    void watch() const {
        alignas(inotify_event) std::array<char, 4096> buffer{};
        std::array<pollfd, 2> fds{{{inotify_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}}};
        for (;;) {
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            if (fds[1].revents != 0) {
                return;
            }
            const ssize_t n = ::read(inotify_.get(), buffer.data(), buffer.size());
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) {
                    continue;
                }
                return;
            }
            for (std::size_t offset = 0;
                 offset + sizeof(inotify_event) <= static_cast<std::size_t>(n);) {
                inotify_event event{};
                std::memcpy(&event, buffer.data() + offset, sizeof event);
                const char* name = buffer.data() + offset + sizeof event;
                offset += sizeof event + event.len;
                const bool posted = (event.mask & IN_MOVED_TO) != 0 &&
                                    std::string_view(name, ::strnlen(name, event.len)) == name_;
                // After an overflow nobody knows what was lost: tell the observer once.
                if (posted || (event.mask & IN_Q_OVERFLOW) != 0) {
                    queue_.async([registration = registration_] { deliver(registration); });
                }
            }
        }
    }

    const std::string name_;
    SerialQueue& queue_;
    const std::shared_ptr<Registration> registration_;
    const UniqueFd inotify_;
    const UniqueFd wake_;
    std::thread thread_;  // last: runs watch() over everything above
};

}  // namespace

NotifyCenter::NotifyCenter(std::filesystem::path folder) : folder_(std::move(folder)) {}

void NotifyCenter::post(std::string_view name) const {
    if (!Files::isSafeName(name, kMaxNameLength) || !Files::ensureFolder(folder_)) {
        return;
    }
    // Observers react to a rename onto the name only, so they never see a half-made file and the
    // temporary file's own events pass unnoticed. A post that fails is lost (see the header).
    static_cast<void>(Files::writeAtomically(folder_ / std::string(name), {}));
}

std::unique_ptr<NotifyCenter::Observation> NotifyCenter::observe(
    std::string_view name, SerialQueue& queue, std::function<void()> handler) const {
    if (!Files::isSafeName(name, kMaxNameLength) || !Files::ensureFolder(folder_)) {
        return nullptr;
    }
    UniqueFd inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    UniqueFd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!inotify || !wake ||
        ::inotify_add_watch(inotify.get(), folder_.c_str(), IN_MOVED_TO | IN_ONLYDIR) < 0) {
        return nullptr;
    }
    // The watch exists before observe() returns, so every later post is seen.
    return std::make_unique<InotifyObservation>(std::string(name), queue, std::move(handler),
                                                std::move(inotify), std::move(wake));
}

}  // namespace velmora::platform
