// The program's own open comes before the C library's, so calls from the code under test land
// here first and go on to the real one.
#include "tests/support/FileOpenCounter.h"

#include <dlfcn.h>
#include <fcntl.h>

#include <cstdarg>
#include <mutex>
#include <string>

namespace velmora::test {
namespace {

std::mutex gMutex;  // guards gWatched and gCount
std::string gWatched;
int gCount = 0;

void record(const char* path) {
    const std::lock_guard lock(gMutex);
    if (!gWatched.empty() && path != nullptr && gWatched == path) {
        ++gCount;
    }
}

}  // namespace

FileOpenCounter::FileOpenCounter(const std::filesystem::path& path) {
    const std::lock_guard lock(gMutex);
    gWatched = path.string();
    gCount = 0;
}

FileOpenCounter::~FileOpenCounter() {
    const std::lock_guard lock(gMutex);
    gWatched.clear();
}

int FileOpenCounter::count() const {
    const std::lock_guard lock(gMutex);
    return gCount;
}

}  // namespace velmora::test

extern "C" int open(const char* path, int flags, ...) {
    // The mode is passed only with the flags that create a file.
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, unsigned));
        va_end(args);
    }
    velmora::test::record(path);
    using Open = int (*)(const char*, int, ...);
    static const auto real = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "open"));
    return real(path, flags, mode);
}
