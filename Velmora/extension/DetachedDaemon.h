#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "platform/UniqueFd.h"

namespace velmora {

// The camera daemon run without a service manager: started as a detached process in a session of
// its own (it outlives the program and no terminal signal reaches it), its output appended to a
// log file, its process id kept in a record file beside the log. Stopping goes by the recorded id,
// and only to a process that still runs the recorded executable, so a reused id is never
// signalled.
//
// No shell is ever run. Blocking; any thread (the service's queue calls it).
class DetachedDaemon {
public:
    // A process of the daemon, pinned by its pidfd: its id cannot go to another process while
    // the descriptor is open.
    struct Process {
        pid_t pid = 0;
        platform::UniqueFd pidfd;
    };

    // record: the record file; the log is "cameraext.log" in the same folder.
    explicit DetachedDaemon(std::filesystem::path record);

    [[nodiscard]] const std::filesystem::path& recordFile() const { return record_; }
    [[nodiscard]] std::filesystem::path logFile() const;

    // Holds the record for one look-and-start, so that two programs that each keep the daemon
    // never start two at once nor record over the one that runs. Invalid when the lock file
    // cannot be made (then nothing is held).
    [[nodiscard]] platform::UniqueFd lock() const;

    // Starts `executable` (no arguments) and records it: the started process (which may end at
    // once, say when another daemon serves), or an error text.
    [[nodiscard]] std::variant<Process, std::string> start(
        const std::filesystem::path& executable) const;

    // The recorded process when it still runs the recorded executable as this user.
    [[nodiscard]] std::optional<pid_t> running() const;
    // The same, pinned.
    [[nodiscard]] std::optional<Process> runningProcess() const;
    // Whether the process `pid` reaches the same PipeWire and session bus as this program: a
    // daemon started in a desktop session that has ended (another runtime folder) publishes its
    // camera nowhere anyone can see it. True when its environment cannot be read.
    [[nodiscard]] static bool sharesThisSession(pid_t pid);
    // Whether a record exists (the daemon was started here once and not stopped since).
    [[nodiscard]] bool isRecorded() const;
    // The executable the record names; none without a readable record.
    [[nodiscard]] std::optional<std::filesystem::path> recordedExecutable() const;

    // Ends the recorded process (SIGTERM, SIGKILL after `grace`) and removes the record. True when
    // no recorded process runs any more.
    bool stop(std::chrono::milliseconds grace = std::chrono::seconds(5)) const;

private:
    struct Record {
        pid_t pid = 0;
        std::filesystem::path executable;
    };
    [[nodiscard]] std::optional<Record> read() const;

    std::filesystem::path record_;
};

}  // namespace velmora
