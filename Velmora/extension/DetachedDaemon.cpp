#include "Velmora/extension/DetachedDaemon.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <system_error>

#include "platform/Files.h"
#include "platform/UniqueFd.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogName = "cameraext.log";
constexpr const char* kLockSuffix = ".lock";
constexpr const char* kDeletedSuffix = " (deleted)";

int pidfdOpen(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

bool pidfdSignal(int pidfd, int signal) {
    return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
}

// Whether the process `pid` belongs to this user and runs `executable` now (also after the file was
// replaced or removed).
bool runs(pid_t pid, const fs::path& executable) {
    struct stat info {};
    if (::stat(("/proc/" + std::to_string(pid)).c_str(), &info) != 0 ||
        info.st_uid != ::geteuid()) {
        return false;
    }
    std::error_code ec;
    const auto exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec) {
        return false;
    }
    const std::string text = exe.string();
    return text == executable.string() || text == executable.string() + kDeletedSuffix;
}

// Waits until the process behind `pidfd` has ended, at most `timeout`.
bool waitEnded(int pidfd, std::chrono::milliseconds timeout) {
    pollfd fd{pidfd, POLLIN, 0};
    for (;;) {
        const int n = ::poll(&fd, 1, static_cast<int>(timeout.count()));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n > 0;
    }
}

// Moves all of `size` bytes through `transfer` (read or write), across interruptions and short
// counts; false at the end of the file or on an error.
template <typename Transfer, typename Byte>
bool transferAll(Transfer transfer, int fd, Byte* p, std::size_t size) {
    while (size > 0) {
        const ssize_t n = transfer(fd, p, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const void* data, std::size_t size) {
    return transferAll(::write, fd, static_cast<const char*>(data), size);
}

bool readAll(int fd, void* data, std::size_t size) {
    return transferAll(::read, fd, static_cast<char*>(data), size);
}

using Environment = std::map<std::string, std::string, std::less<>>;

// The environment the process `pid` was started with (the kernel's file of it has no size to
// read by, so it is read to its end).
std::optional<Environment> environmentOf(pid_t pid) {
    const platform::UniqueFd fd(
        ::open(("/proc/" + std::to_string(pid) + "/environ").c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return std::nullopt;
    }
    constexpr std::size_t kLimit = 1 << 20;
    std::string bytes;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0 || bytes.size() > kLimit) {
            break;
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    Environment environment;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t end = bytes.find('\0', at);
        if (end == std::string::npos) {
            end = bytes.size();
        }
        const std::string_view entry(bytes.data() + at, end - at);
        if (const auto equals = entry.find('='); equals != std::string_view::npos) {
            environment.emplace(entry.substr(0, equals), entry.substr(equals + 1));
        }
        at = end + 1;
    }
    return environment;
}

Environment ownEnvironment() {
    Environment environment;
    for (const char* name :
         {"PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR", "XDG_RUNTIME_DIR", "USERPROFILE"}) {
        if (const char* value = std::getenv(name)) {
            environment.emplace(name, value);
        }
    }
    return environment;
}

// The socket a PipeWire client started with `environment` connects to, as libpipewire finds it.
fs::path pipeWireSocket(const Environment& environment) {
    const auto value = [&](std::string_view name) {
        const auto found = environment.find(name);
        return found == environment.end() ? std::string() : found->second;
    };
    fs::path name = value("PIPEWIRE_REMOTE");
    if (name.empty()) {
        name = "pipewire-0";
    }
    if (name.is_absolute()) {
        return name;
    }
    for (const char* folder : {"PIPEWIRE_RUNTIME_DIR", "XDG_RUNTIME_DIR", "USERPROFILE"}) {
        if (const auto path = value(folder); !path.empty()) {
            return fs::path(path) / name;
        }
    }
    return name;
}

bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    const fs::path left = fs::weakly_canonical(a, ec);
    const fs::path right = fs::weakly_canonical(b, ec);
    return ec ? a.lexically_normal() == b.lexically_normal() : left == right;
}

}  // namespace

DetachedDaemon::DetachedDaemon(fs::path record) : record_(std::move(record)) {}

fs::path DetachedDaemon::logFile() const {
    return record_.parent_path() / kLogName;
}

platform::UniqueFd DetachedDaemon::lock() const {
    if (!platform::Files::ensureFolder(record_.parent_path())) {
        return platform::UniqueFd();
    }
    fs::path file = record_;
    file += kLockSuffix;
    platform::UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd) {
        while (::flock(fd.get(), LOCK_EX) != 0) {
            if (errno != EINTR) {
                return platform::UniqueFd();
            }
        }
    }
    return fd;
}

std::variant<DetachedDaemon::Process, std::string> DetachedDaemon::start(
    const fs::path& executable) const {
    if (!platform::Files::ensureFolder(record_.parent_path())) {
        return "Cannot create " + record_.parent_path().string();
    }
    // Everything the children need is made before fork: after it only async-signal-safe calls.
    platform::UniqueFd devNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    platform::UniqueFd log(
        ::open(logFile().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!devNull || !log) {
        return "Cannot open " + logFile().string() + ": " + std::strerror(errno);
    }
    // Two pipes, so that the middle child's report of the daemon's id and the daemon's own
    // report of a failed exec, which race each other, never arrive in one stream.
    int pidFds[2];
    if (::pipe2(pidFds, O_CLOEXEC) != 0) {
        return std::string("Cannot make a pipe: ") + std::strerror(errno);
    }
    platform::UniqueFd pidRead(pidFds[0]);
    platform::UniqueFd pidWrite(pidFds[1]);
    int execFds[2];
    if (::pipe2(execFds, O_CLOEXEC) != 0) {
        return std::string("Cannot make a pipe: ") + std::strerror(errno);
    }
    platform::UniqueFd execRead(execFds[0]);
    platform::UniqueFd execWrite(execFds[1]);
    // The middle child waits on this pipe until the daemon's pidfd is open here: until then the
    // daemon is its child, so its id cannot go to another process even when it ends at once.
    int goFds[2];
    if (::pipe2(goFds, O_CLOEXEC) != 0) {
        return std::string("Cannot make a pipe: ") + std::strerror(errno);
    }
    platform::UniqueFd goRead(goFds[0]);
    platform::UniqueFd goWrite(goFds[1]);
    const std::string path = executable.string();
    char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};

    // The middle child opens the new session and starts the daemon in it, then ends at once, so
    // the daemon is nobody's child here and never waits as a zombie for us.
    const pid_t middle = ::fork();
    if (middle < 0) {
        return std::string("Cannot start a process: ") + std::strerror(errno);
    }
    if (middle == 0) {
        ::setsid();
        const pid_t daemon = ::fork();
        if (daemon == 0) {
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::dup2(devNull.get(), STDIN_FILENO);
            ::dup2(log.get(), STDOUT_FILENO);
            ::dup2(log.get(), STDERR_FILENO);
            ::execv(argv[0], argv);
            const int error = errno;
            writeAll(execWrite.get(), &error, sizeof error);
            ::_exit(127);
        }
        goWrite.reset();
        writeAll(pidWrite.get(), &daemon, sizeof daemon);
        char byte = 0;
        while (::read(goRead.get(), &byte, 1) < 0 && errno == EINTR) {
        }
        ::_exit(daemon > 0 ? 0 : 1);
    }
    pidWrite.reset();
    execWrite.reset();
    goRead.reset();
    pid_t daemon = -1;
    const bool reported = readAll(pidRead.get(), &daemon, sizeof daemon) && daemon > 0;
    platform::UniqueFd pidfd(reported ? pidfdOpen(daemon) : -1);
    goWrite.reset();
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    if (!reported || !pidfd) {
        return "Cannot start " + path;
    }
    // The pipe closes without a word when the exec worked.
    int execError = 0;
    if (readAll(execRead.get(), &execError, sizeof execError)) {
        return "Cannot run " + path + ": " + std::strerror(execError);
    }
    const nlohmann::json record = {{"pid", daemon}, {"executable", path}};
    const auto written = platform::Files::writeAtomically(record_, record.dump() + "\n");
    if (written.error != 0) {
        // Without the record it could not be stopped later: do not leave it running.
        pidfdSignal(pidfd.get(), SIGKILL);
        return platform::Files::describeFailure(record_, written);
    }
    return Process{daemon, std::move(pidfd)};
}

std::optional<DetachedDaemon::Record> DetachedDaemon::read() const {
    const auto file = platform::Files::readFile(record_);
    if (file.error != 0) {
        return std::nullopt;
    }
    const auto json = nlohmann::json::parse(file.bytes, nullptr, false);
    if (!json.is_object() || !json.contains("pid") || !json["pid"].is_number_integer() ||
        !json.contains("executable") || !json["executable"].is_string()) {
        return std::nullopt;
    }
    const auto pid = json["pid"].get<std::int64_t>();
    fs::path executable = json["executable"].get<std::string>();
    if (pid <= 1 || pid > std::numeric_limits<pid_t>::max() || !executable.is_absolute()) {
        return std::nullopt;
    }
    return Record{static_cast<pid_t>(pid), std::move(executable)};
}

bool DetachedDaemon::isRecorded() const {
    return read().has_value();
}

std::optional<fs::path> DetachedDaemon::recordedExecutable() const {
    const auto record = read();
    return record ? std::optional(record->executable) : std::nullopt;
}

std::optional<pid_t> DetachedDaemon::running() const {
    const auto process = runningProcess();
    return process ? std::optional(process->pid) : std::nullopt;
}

std::optional<DetachedDaemon::Process> DetachedDaemon::runningProcess() const {
    const auto record = read();
    if (!record) {
        return std::nullopt;
    }
    // Pinned first, then tested: the test then holds for the process the descriptor names.
    platform::UniqueFd pidfd(pidfdOpen(record->pid));
    if (!pidfd || !runs(record->pid, record->executable)) {
        return std::nullopt;
    }
    return Process{record->pid, std::move(pidfd)};
}

bool DetachedDaemon::sharesThisSession(pid_t pid) {
    const auto environment = environmentOf(pid);
    return !environment || sameFile(pipeWireSocket(*environment), pipeWireSocket(ownEnvironment()));
}

bool DetachedDaemon::stop(std::chrono::milliseconds grace) const {
    std::error_code ec;
    const auto record = read();
    if (!record) {
        fs::remove(record_, ec);
        return true;
    }
    // The descriptor pins the process: the id cannot be reused while it is open.
    const platform::UniqueFd pidfd(pidfdOpen(record->pid));
    if (!pidfd || !runs(record->pid, record->executable)) {
        fs::remove(record_, ec);
        return true;
    }
    pidfdSignal(pidfd.get(), SIGTERM);
    if (!waitEnded(pidfd.get(), grace)) {
        pidfdSignal(pidfd.get(), SIGKILL);
        if (!waitEnded(pidfd.get(), std::chrono::seconds(2))) {
            return false;
        }
    }
    fs::remove(record_, ec);
    return true;
}

}  // namespace velmora
