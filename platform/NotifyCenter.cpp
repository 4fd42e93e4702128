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
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/Files.h"
#include "platform/Log.h"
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

const Log& log() {
    static const Log instance("com.qelvarn.velmora", "NotifyCenter");
    return instance;
}

// A watch that failed, or a folder that went away, is tried again this often.
constexpr int kRetryMillis = 1000;

// The process's one inotify instance and one watcher thread, serving every observation of every
// folder. A folder is watched while it has observers. When its watch goes (the folder was
// removed or moved away) the folder is made again and watched anew, and every observer of it
// hears once, since a post may have come and gone in between; a watch that cannot be made is
// logged and tried again every second until it can.
//
// Made on first use and never destroyed: its thread waits in poll() for the life of the process.
class Hub {
public:
    struct Subscriber {
        std::string name;
        SerialQueue* queue;
        std::shared_ptr<Registration> registration;
    };

    static Hub& instance() {
        static Hub* const hub = new Hub();
        return *hub;
    }

    // Returns a key for remove().
    std::uint64_t add(const std::filesystem::path& folder, Subscriber subscriber) {
        std::lock_guard lock(mutex_);
        const std::uint64_t key = nextKey_++;
        Folder& watched = folders_[folder];
        watched.subscribers.emplace(key, std::move(subscriber));
        if (watched.wd < 0) {
            // Armed before observe() returns, so every later post is seen.
            arm(folder, watched, true, false);
            if (watched.wd < 0) {
                wakeWatcher();  // so that it starts retrying
            }
        }
        return key;
    }

    void remove(const std::filesystem::path& folder, std::uint64_t key) {
        std::lock_guard lock(mutex_);
        const auto it = folders_.find(folder);
        if (it == folders_.end()) {
            return;
        }
        it->second.subscribers.erase(key);
        if (it->second.subscribers.empty()) {
            if (it->second.wd >= 0 && inotify_) {
                ::inotify_rm_watch(inotify_.get(), it->second.wd);
                byWatch_.erase(it->second.wd);
            }
            folders_.erase(it);
        }
    }

    Hub(const Hub&) = delete;
    Hub& operator=(const Hub&) = delete;

private:
    struct Folder {
        int wd = -1;
        std::string failure;  // the last failure logged; empty while armed
        std::map<std::uint64_t, Subscriber> subscribers;
    };

    Hub() : wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), thread_([this] { watch(); }) {
        thread_.detach();
    }

    void wakeWatcher() const {
        const std::uint64_t one = 1;
        while (::write(wake_.get(), &one, sizeof one) < 0 && errno == EINTR) {
        }
    }

    // mutex_ held. Watches the folder, made first with create; on failure logs once per reason
    // and leaves it for the retry. With notifyAll every observer hears once after success.
    // A folder someone removed is not made again here: whoever removed it may be removing what
    // holds it too, and the next post makes it anyway.
    void arm(const std::filesystem::path& folder, Folder& watched, bool create, bool notifyAll) {
        int error = 0;
        if (!inotify_) {
            inotify_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
            error = inotify_ ? 0 : errno;
        }
        if (error == 0) {
            if (create) {
                Files::ensureFolder(folder);
            }
            watched.wd =
                ::inotify_add_watch(inotify_.get(), folder.c_str(),
                                    IN_MOVED_TO | IN_ONLYDIR | IN_DELETE_SELF | IN_MOVE_SELF);
            error = watched.wd < 0 ? errno : 0;
        }
        if (error != 0) {
            std::string failure = std::strerror(error);
            if (failure != watched.failure) {
                log().error("Cannot watch " + folder.string() + " for notifications (" + failure +
                            "); retrying");
                watched.failure = std::move(failure);
            }
            return;
        }
        if (!watched.failure.empty()) {
            log().notice("Watching " + folder.string() + " for notifications again");
            watched.failure.clear();
        }
        byWatch_[watched.wd] = folder;
        if (notifyAll) {
            for (const auto& [key, subscriber] : watched.subscribers) {
                deliverLater(subscriber);
            }
        }
    }

    // mutex_ held, so that the observation, and with it its queue, is alive.
    static void deliverLater(const Subscriber& subscriber) {
        subscriber.queue->async(
            [registration = subscriber.registration] { deliver(registration); });
    }

    // mutex_ held.
    void retryUnarmed() {
        for (auto& [folder, watched] : folders_) {
            if (watched.wd < 0) {
                arm(folder, watched, false, true);
            }
        }
    }

    // mutex_ held. The watch of folder wd is gone or follows a moved folder: watch the path anew.
    void rearm(int wd) {
        const auto it = byWatch_.find(wd);
        if (it == byWatch_.end()) {
            return;
        }
        const std::filesystem::path folder = it->second;
        byWatch_.erase(it);
        ::inotify_rm_watch(inotify_.get(), wd);  // gone already unless the folder moved
        const auto watched = folders_.find(folder);
        if (watched != folders_.end()) {
            watched->second.wd = -1;
            arm(folder, watched->second, false, true);
        }
    }

    // mutex_ held.
    void handle(const inotify_event& event, std::string_view name) {
        if ((event.mask & IN_Q_OVERFLOW) != 0) {
            // Nobody knows what was lost: tell every observer once.
            for (const auto& [folder, watched] : folders_) {
                for (const auto& [key, subscriber] : watched.subscribers) {
                    deliverLater(subscriber);
                }
            }
            return;
        }
        if ((event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
            rearm(event.wd);
            return;
        }
        if ((event.mask & IN_MOVED_TO) == 0) {
            return;
        }
        const auto path = byWatch_.find(event.wd);
        if (path == byWatch_.end()) {
            return;
        }
        for (const auto& [key, subscriber] : folders_.at(path->second).subscribers) {
            if (subscriber.name == name) {
                deliverLater(subscriber);
            }
        }
    }

    [[nodiscard]] bool anyUnarmed() const {
        for (const auto& [folder, watched] : folders_) {
            if (watched.wd < 0) {
                return true;
            }
        }
        return false;
    }

    void watch() {
        alignas(inotify_event) std::array<char, 4096> buffer{};
        for (;;) {
            int fd = -1;
            int timeout = -1;
            {
                std::lock_guard lock(mutex_);
                retryUnarmed();
                fd = inotify_ ? inotify_.get() : -1;
                // A new folder is armed by add() itself, so only failures need a timeout.
                timeout = anyUnarmed() || fd < 0 ? kRetryMillis : -1;
            }
            std::array<pollfd, 2> fds{{{wake_.get(), POLLIN, 0}, {fd, POLLIN, 0}}};
            if (::poll(fds.data(), fd < 0 ? 1 : 2, timeout) <= 0) {
                continue;  // a timeout or EINTR; the retry comes first
            }
            if (fds[0].revents != 0) {
                std::uint64_t count = 0;
                static_cast<void>(::read(wake_.get(), &count, sizeof count));
            }
            if (fd < 0 || fds[1].revents == 0) {
                continue;
            }
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n <= 0) {
                continue;
            }
            std::lock_guard lock(mutex_);
            for (std::size_t offset = 0;
                 offset + sizeof(inotify_event) <= static_cast<std::size_t>(n);) {
                inotify_event event{};
                std::memcpy(&event, buffer.data() + offset, sizeof event);
                const char* name = buffer.data() + offset + sizeof event;
                offset += sizeof event + event.len;
                handle(event, std::string_view(name, ::strnlen(name, event.len)));
            }
        }
    }

    std::mutex mutex_;  // guards everything below but the thread
    UniqueFd inotify_;  // never replaced once made, so the thread may poll it unlocked
    std::map<std::filesystem::path, Folder> folders_;
    std::map<int, std::filesystem::path> byWatch_;
    std::uint64_t nextKey_ = 0;
    const UniqueFd wake_;  // written to make the thread look at the folders again
    std::thread thread_;   // last: runs watch() over everything above
};

class HubObservation final : public NotifyCenter::Observation {
public:
    HubObservation(std::filesystem::path folder, std::string name, SerialQueue& queue,
                   std::function<void()> handler)
        : folder_(std::move(folder)),
          queue_(queue),
          registration_(registrationFor(std::move(handler))),
          key_(Hub::instance().add(folder_, {std::move(name), &queue, registration_})) {}

    ~HubObservation() override {
        // After this no delivery is queued for us, so the queue may go once we return.
        Hub::instance().remove(folder_, key_);
        unregister();
    }

    HubObservation(const HubObservation&) = delete;
    HubObservation& operator=(const HubObservation&) = delete;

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

    const std::filesystem::path folder_;
    SerialQueue& queue_;
    const std::shared_ptr<Registration> registration_;
    const std::uint64_t key_;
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
    if (!Files::isSafeName(name, kMaxNameLength)) {
        return nullptr;
    }
    return std::make_unique<HubObservation>(folder_, std::string(name), queue, std::move(handler));
}

}  // namespace velmora::platform
