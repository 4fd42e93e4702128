#include "com_qelvarn_velmora_cameraext/InstanceLock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/ChildProcess.h"

namespace velmora::cameraext {
namespace {

namespace fs = std::filesystem;
using Outcome = InstanceLock::Outcome;

fs::path lockFile() {
    return test::sandbox() / "run" / "velmora" / "cameraext.lock";
}

fs::path heldMark() {
    return test::sandbox() / "held";
}

// Holds the lock until killed, as a running daemon does, and says so once it holds it.
VELMORA_CHILD(holdsInstanceLock) {
    InstanceLock lock;
    if (lock.acquire(lockFile()) != Outcome::Acquired) {
        return 3;
    }
    std::ofstream(heldMark()) << "held";
    for (;;) {
        pause();
    }
}

// Tries once: 0 when it got the lock, 1 when another process holds it, 2 on failure.
VELMORA_CHILD(triesInstanceLock) {
    InstanceLock lock;
    switch (lock.acquire(lockFile())) {
        case Outcome::Acquired:
            return 0;
        case Outcome::HeldElsewhere:
            return 1;
        case Outcome::Unavailable:
            return 2;
    }
    return 2;
}

TEST(InstanceLock, OneHolderPerUserUntilItEndsHoweverItEnds) {
    InstanceLock first;
    ASSERT_EQ(first.acquire(lockFile()), Outcome::Acquired);
    EXPECT_TRUE(first.held());
    struct stat status {};
    ASSERT_EQ(::stat(lockFile().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(lockFile().parent_path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0077, 0u);

    // Another process, and another descriptor in this one, are refused.
    EXPECT_EQ(test::Child("triesInstanceLock").wait(), 1);
    InstanceLock second;
    EXPECT_EQ(second.acquire(lockFile()), Outcome::HeldElsewhere);
    EXPECT_FALSE(second.held());

    // Once the holder lets go, the next one gets it.
    first = InstanceLock();
    EXPECT_EQ(test::Child("triesInstanceLock").wait(), 0);

    // A holder that is killed leaves the lock free.
    {
        // Wait for the holder's word rather than probe: a probe holding the lock for a moment
        // would turn the starting holder away.
        test::Child holder("holdsInstanceLock");
        ASSERT_TRUE(test::waitFor([] { return fs::exists(heldMark()); }));
        InstanceLock probe;
        EXPECT_EQ(probe.acquire(lockFile()), Outcome::HeldElsewhere);
        holder.kill(SIGKILL);
        EXPECT_EQ(holder.wait(), 128 + SIGKILL);
    }
    EXPECT_EQ(second.acquire(lockFile()), Outcome::Acquired);
}

TEST(InstanceLock, UnusableFolderIsReportedNotMistakenForAnotherDaemon) {
    ASSERT_TRUE(fs::create_directories(test::sandbox() / "blocked"));
    std::ofstream(test::sandbox() / "blocked" / "velmora") << "a file, not a folder";
    InstanceLock lock;
    std::string error;
    EXPECT_EQ(lock.acquire(test::sandbox() / "blocked" / "velmora" / "cameraext.lock", &error),
              Outcome::Unavailable);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(lock.acquire({}, &error), Outcome::Unavailable);
}

TEST(InstanceLock, LivesInTheRuntimeFolderElseTheStateFolder) {
    struct Case {
        const char* runtime;
        const char* state;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/run/user/1000", "/s", "/h", "/run/user/1000/velmora/cameraext.lock"},
        {nullptr, "/s", "/h", "/s/velmora/cameraext.lock"},
        {"relative/run", nullptr, "/h", "/h/.local/state/velmora/cameraext.lock"},
        {"", "", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        const auto set = [](const char* name, const char* value) {
            if (value != nullptr) {
                ::setenv(name, value, 1);
            } else {
                ::unsetenv(name);
            }
        };
        set("XDG_RUNTIME_DIR", c.runtime);
        set("XDG_STATE_HOME", c.state);
        set("HOME", c.home);
        EXPECT_EQ(InstanceLock::defaultPath(), fs::path(c.expected));
    }
}

}  // namespace
}  // namespace velmora::cameraext
