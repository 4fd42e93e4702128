#include "platform/ProgramInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/FileLock.h"
#include "platform/Files.h"
#include "platform/XdgPaths.h"

namespace velmora::platform {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kMaxLine = 256;
constexpr const char* kAnswer = "ok";

bool fail(std::string* error, const std::string& why) {
    if (error != nullptr) {
        *error = why;
    }
    return false;
}

std::string described(const std::string& what, const fs::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

// A folder of our own that nobody else may enter: not a link, owned by us, no group or other
// permissions.
bool isPrivateFolder(const fs::path& folder, std::string* error) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
        return fail(error, described("cannot examine", folder));
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
        return fail(error, folder.string() + " is not a folder closed to other users");
    }
    return true;
}

std::optional<sockaddr_un> addressOf(const fs::path& path, std::string* error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof address.sun_path) {
        fail(error, "the socket path " + text + " is too long");
        return std::nullopt;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

bool peerIsUs(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

using Reading = ProgramInstance::Reading;

// Reads without waiting what fd holds, after what line holds already: Complete once line is one
// whole line (its line feed and anything after it dropped), Failed when the peer closed first,
// the line grew longer than kMaxLine or the read failed.
Reading readAvailable(int fd, std::string& line) {
    for (;;) {
        char chunk[64];
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return Reading::Incomplete;
        }
        if (got <= 0) {
            return Reading::Failed;
        }
        line.append(chunk, std::size_t(got));
        if (const auto end = line.find('\n'); end != std::string::npos) {
            line.resize(end);
            return Reading::Complete;
        }
        if (line.size() > kMaxLine) {
            return Reading::Failed;
        }
    }
}

// One line (without its line feed) from fd, waiting until deadline; none when it does not come
// whole in time, the peer closes first, or it is longer than kMaxLine.
std::optional<std::string> readLine(int fd, Clock::time_point deadline) {
    std::string line;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd wait{.fd = fd, .events = POLLIN, .revents = 0};
        const int ready = ::poll(&wait, 1, int(std::max<std::int64_t>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return std::nullopt;
        }
        switch (readAvailable(fd, line)) {
            case Reading::Incomplete:
                break;
            case Reading::Complete:
                return line;
            case Reading::Failed:
                return std::nullopt;
        }
    }
}

bool sendLine(int fd, const std::string& text) {
    const std::string line = text + "\n";
    return ::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
           ssize_t(line.size());
}

}  // namespace

fs::path ProgramInstance::defaultFolder() {
    fs::path folder = XdgPaths::runtimeDir();
    if (folder.empty()) {
        folder = XdgPaths::stateHome();
    }
    return folder.empty() ? folder : folder / "velmora";
}

ProgramInstance::ProgramInstance(fs::path folder, std::string name)
    : folder_(std::move(folder)), name_(std::move(name)) {}

ProgramInstance::Claim ProgramInstance::claim(std::string* error) {
    if (lock_) {
        return Claim::First;
    }
    if (folder_.empty()) {
        fail(error,
             "no folder for the lock (neither XDG_RUNTIME_DIR, XDG_STATE_HOME nor HOME "
             "is set)");
        return Claim::Unavailable;
    }
    if (!Files::ensureFolder(folder_)) {
        fail(error, described("cannot create", folder_));
        return Claim::Unavailable;
    }
    if (!isPrivateFolder(folder_, error)) {
        return Claim::Unavailable;
    }
    UniqueFd fd(FileLock::open(lockPath(), true, 0600));
    if (!fd) {
        fail(error, described("cannot open", lockPath()));
        return Claim::Unavailable;
    }
    if (!FileLock::tryLockExclusive(fd.get())) {
        if (errno == EWOULDBLOCK) {
            return Claim::Running;
        }
        fail(error, described("cannot lock", lockPath()));
        return Claim::Unavailable;
    }
    lock_ = std::move(fd);
    return Claim::First;
}

bool ProgramInstance::listen(std::string* error) {
    if (!lock_) {
        return fail(error, "the lock is not held");
    }
    const auto address = addressOf(socketPath(), error);
    if (!address) {
        return false;
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) {
        return fail(error, described("cannot make a socket for", socketPath()));
    }
    // Whoever holds the lock owns the socket's name: a file there is an earlier instance's.
    ::unlink(socketPath().c_str());
    // The folder alone keeps others out; the socket is closed to them as well.
    const mode_t previous = ::umask(077);
    const int bound =
        ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    ::umask(previous);
    if (bound != 0 || ::listen(fd.get(), 8) != 0) {
        return fail(error, described("cannot listen on", socketPath()));
    }
    listener_ = std::move(fd);
    reserve_.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    return true;
}

ProgramInstance::Accepted ProgramInstance::accept() {
    Accepted accepted;
    if (!listener_) {
        return accepted;
    }
    UniqueFd peer;
    do {
        peer.reset(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    } while (!peer && errno == EINTR);
    if (!peer && (errno == EMFILE || errno == ENFILE)) {
        // The connection stays queued, and the socket readable, until it is taken: the reserve
        // makes room for it, and it is closed at once.
        accepted.outOfDescriptors = true;
        if (reserve_) {
            reserve_.reset();
            UniqueFd dropped(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            dropped.reset();
        }
        reserve_.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        return accepted;
    }
    if (peer && peerIsUs(peer.get())) {
        accepted.peer = std::move(peer);
    }
    return accepted;
}

ProgramInstance::Reading ProgramInstance::readRequest(int peer, std::string& received) {
    const Reading reading = readAvailable(peer, received);
    if (reading == Reading::Complete) {
        sendLine(peer, kAnswer);
    }
    return reading;
}

bool ProgramInstance::ask(const std::string& request, std::chrono::milliseconds timeout) const {
    const auto address = addressOf(socketPath(), nullptr);
    if (!address || request.find('\n') != std::string::npos) {
        return false;
    }
    // Non-blocking: a running instance that accepts nobody fails the connection at once instead
    // of holding this start.
    const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd ||
        ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        !peerIsUs(fd.get()) || !sendLine(fd.get(), request)) {
        return false;
    }
    const auto answer = readLine(fd.get(), Clock::now() + timeout);
    return answer && *answer == kAnswer;
}

}  // namespace velmora::platform
