#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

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
    // record: the record file; the log is "cameraext.log" in the same folder.
    explicit DetachedDaemon(std::filesystem::path record);

    [[nodiscard]] const std::filesystem::path& recordFile() const { return record_; }
    [[nodiscard]] std::filesystem::path logFile() const;

    // Starts `executable` (no arguments) and records it. Returns an error text, none on success.
    [[nodiscard]] std::optional<std::string> start(const std::filesystem::path& executable) const;

    // The recorded process when it still runs the recorded executable.
    [[nodiscard]] std::optional<pid_t> running() const;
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
