// The program's own fsync and rename come before the C library's, so calls from the code under
// test land here first and go on to the real ones.
#include "tests/support/SyscallRecorder.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <mutex>

namespace velmora::test {
namespace {

std::mutex gMutex;  // guards gRecording and gEvents
bool gRecording = false;
std::vector<std::string> gEvents;

void record(std::string event) {
    const std::lock_guard lock(gMutex);
    if (gRecording) {
        gEvents.push_back(std::move(event));
    }
}

std::string folderName(int fd) {
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::error_code ec;
    return std::filesystem::read_symlink(link, ec).filename().string();
}

}  // namespace

SyscallRecorder::SyscallRecorder() {
    const std::lock_guard lock(gMutex);
    gEvents.clear();
    gRecording = true;
}

SyscallRecorder::~SyscallRecorder() {
    const std::lock_guard lock(gMutex);
    gRecording = false;
}

std::vector<std::string> SyscallRecorder::events() const {
    const std::lock_guard lock(gMutex);
    return gEvents;
}

}  // namespace velmora::test

extern "C" int fsync(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        velmora::test::record(S_ISDIR(st.st_mode) ? "fsync folder " + velmora::test::folderName(fd)
                                                  : std::string("fsync file"));
    }
    using Fsync = int (*)(int);
    static const auto real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
    velmora::test::record("rename " + std::filesystem::path(to).filename().string());
    using Rename = int (*)(const char*, const char*);
    static const auto real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
    return real(from, to);
}
