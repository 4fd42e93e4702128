/*
 * Relays Unix-socket connections from a listening path to a daemon socket on a thread of its own.
 * Public calls post a Command under the mutex, wake that thread through the eventfd and wait on
 * done_ until run() sets the command back to None. run() polls the eventfd, the listener and both
 * ends of each pair. accept() either pairs a new client with a fresh daemon connection or, while
 * holding, keeps it unanswered. forward() copies what one recvmsg brings, bytes and SCM_RIGHTS
 * descriptors, to the other end.
 */
#include "tests/pipewire/PipeWireRelay.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace velmora::test {

namespace {

// PipeWire sends at most a few dozen descriptors with one message.
constexpr std::size_t kMaxFds = 255;
// Size of the receive buffer; a read longer than this leaves the rest in the socket, still
// readable at the next poll.
constexpr std::size_t kChunk = 64 * 1024;

sockaddr_un addressOf(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    return address;
}

platform::UniqueFd connectTo(const std::filesystem::path& path) {
    platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = addressOf(path);
    if (!fd ||
        ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        return {};
    }
    return fd;
}

}  // namespace

PipeWireRelay::PipeWireRelay(std::filesystem::path path, std::filesystem::path daemonSocket)
    : path_(std::move(path)),
      daemonSocket_(std::move(daemonSocket)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    platform::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = addressOf(path_);
    // If socket, eventfd, bind or listen fails, no thread starts and listener_ stays empty, so
    // listening() is false and every command returns at once.
    if (listener && wake_ &&
        ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
        ::listen(listener.get(), 64) == 0) {
        listener_ = std::move(listener);
        thread_ = std::thread([this] { run(); });
    }
}

PipeWireRelay::~PipeWireRelay() {
    if (thread_.joinable()) {
        // Stop makes run() drop every pair and held connection and return, so the join cannot wait
        // forever on poll.
        command(Command::Stop);
        thread_.join();
    }
    listener_.reset();
    std::error_code ec;
    std::filesystem::remove(path_, ec);
}

void PipeWireRelay::cutAndHold() {
    command(Command::CutAndHold);
}

void PipeWireRelay::release() {
    command(Command::Release);
}

void PipeWireRelay::command(Command what) {
    if (!thread_.joinable()) {
        return;
    }
    // The eventfd write wakes poll(); wait() releases the mutex so run() can read command_, and
    // returns once run() has reset it to None.
    std::unique_lock lock(mutex_);
    command_ = what;
    const std::uint64_t one = 1;
    while (::write(wake_.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
    done_.wait(lock, [this] { return command_ == Command::None; });
}

void PipeWireRelay::run() {
    bool holding = false;
    for (;;) {
        // The poll set is rebuilt on each pass: slot 0 is the eventfd, slot 1 the listener, then
        // pair i's client at 2+2i and its daemon at 3+2i.
        std::vector<pollfd> fds{{wake_.get(), POLLIN, 0}, {listener_.get(), POLLIN, 0}};
        for (const Pair& pair : pairs_) {
            fds.push_back({pair.client.get(), POLLIN, 0});
            fds.push_back({pair.daemon.get(), POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[0].revents != 0) {
            std::uint64_t count = 0;
            (void)::read(wake_.get(), &count, sizeof count);
            std::lock_guard lock(mutex_);
            switch (command_) {
                case Command::Stop:
                    pairs_.clear();
                    heldConnections_.clear();
                    command_ = Command::None;
                    done_.notify_all();
                    return;
                case Command::CutAndHold:
                    // Closing the pairs breaks every passed-through connection at both ends; held_
                    // restarts at zero for held().
                    pairs_.clear();
                    holding = true;
                    held_ = 0;
                    break;
                case Command::Release:
                    // Closing the held clients breaks them too, and with holding false, accept()
                    // pairs new ones again.
                    heldConnections_.clear();
                    holding = false;
                    break;
                case Command::None:
                    break;
            }
            command_ = Command::None;
            done_.notify_all();
            continue;  // the descriptors polled may be gone
        }
        // The pairs polled; one accepted below comes after them and waits for the next poll.
        const std::size_t polled = pairs_.size();
        if (fds[1].revents != 0) {
            accept(holding);
        }
        // Pairs whose either end is gone go; the rest are as polled.
        std::vector<bool> gone(polled, false);
        // Example: with two pairs, pair 1 uses fds[4] and fds[5]. Any revents, including a hangup
        // where recvmsg returns 0, leads to forward(); if forward() returns false, the pair is
        // marked gone.
        for (std::size_t i = 0; i < polled; ++i) {
            const pollfd& client = fds[2 + 2 * i];
            const pollfd& daemon = fds[3 + 2 * i];
            if ((client.revents != 0 && !forward(client.fd, daemon.fd)) ||
                (daemon.revents != 0 && !forward(daemon.fd, client.fd))) {
                gone[i] = true;
            }
        }
        for (std::size_t i = polled; i-- > 0;) {
            if (gone[i]) {
                pairs_.erase(pairs_.begin() + std::ptrdiff_t(i));
            }
        }
    }
}

void PipeWireRelay::accept(bool holding) {
    platform::UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client) {
        return;
    }
    if (holding) {
        heldConnections_.push_back(std::move(client));
        ++held_;
        return;
    }
    platform::UniqueFd daemon = connectTo(daemonSocket_);
    if (!daemon) {
        return;  // no daemon: the client's connection breaks
    }
    pairs_.push_back(Pair{std::move(client), std::move(daemon)});
}

bool PipeWireRelay::forward(int from, int to) {
    // The buffers are thread_local statics, so the relay thread reuses them on every call without
    // allocating.
    static thread_local std::uint8_t bytes[kChunk];
    alignas(cmsghdr) static thread_local char control[CMSG_SPACE(sizeof(int) * kMaxFds)];
    iovec io{bytes, sizeof bytes};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got = 0;
    do {
        // MSG_DONTWAIT makes recvmsg fail with EAGAIN instead of blocking if nothing is there
        // after all; that case keeps the pair by returning true.
        got = ::recvmsg(from, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        return errno == EAGAIN;
    }
    if (got == 0) {
        return false;
    }
    // The descriptors go along with the bytes they came with, and are ours to close after.
    std::vector<int> received;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
            // Example: a header carrying three descriptors has cmsg_len equal to CMSG_LEN(12)
            // where int is 4 bytes, so count is 3.
            const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            const auto* fds = reinterpret_cast<const int*>(CMSG_DATA(header));
            received.insert(received.end(), fds, fds + count);
        }
    }
    bool sent = true;
    std::size_t offset = 0;
    while (sent && offset < std::size_t(got)) {
        iovec out{bytes + offset, std::size_t(got) - offset};
        msghdr reply{};
        reply.msg_iov = &out;
        reply.msg_iovlen = 1;
        alignas(cmsghdr) char replyControl[CMSG_SPACE(sizeof(int) * kMaxFds)];
        // The descriptors go only with the first sendmsg; after a partial send, the remaining
        // bytes follow without them.
        if (offset == 0 && !received.empty()) {
            reply.msg_control = replyControl;
            reply.msg_controllen = CMSG_SPACE(sizeof(int) * received.size());
            cmsghdr* header = CMSG_FIRSTHDR(&reply);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(sizeof(int) * received.size());
            std::memcpy(CMSG_DATA(header), received.data(), sizeof(int) * received.size());
        }
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE, so the pair is
        // dropped and the process is not killed.
        const ssize_t put = ::sendmsg(to, &reply, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        sent = put > 0;
        offset += put > 0 ? std::size_t(put) : 0;
    }
    // The relay's copies of the received descriptors are closed whether or not the send succeeded;
    // a successful SCM_RIGHTS send has already given the peer its own.
    for (const int fd : received) {
        ::close(fd);
    }
    return sent;
}

}  // namespace velmora::test
