#include "platform/FileLock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>

#include "tests/support/ChildProcess.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// Exit codes of the probing child.
constexpr int kGranted = 0;
constexpr int kRefused = 1;
constexpr int kNoFile = 2;

VELMORA_CHILD(tryLock) {
    const int fd = FileLock::open(args.at(0), false);
    if (fd < 0) {
        return kNoFile;
    }
    const bool granted = FileLock::tryLockExclusive(fd);
    FileLock::close(fd);
    return granted ? kGranted : kRefused;
}

// Takes the lock, says so with a marker file, then waits to be killed.
VELMORA_CHILD(holdLock) {
    const int fd = FileLock::open(args.at(0), true);
    if (fd < 0 || !FileLock::lockExclusive(fd)) {
        return 1;
    }
    std::ofstream(args.at(1)) << "held";
    for (;;) {
        ::pause();
    }
}

// Lives until killed, holding whatever it inherited.
VELMORA_CHILD(idle) {
    for (;;) {
        ::pause();
    }
}

int probe(const fs::path& path) {
    test::Child child("tryLock", {path.string()});
    return child.wait();
}

fs::path lockFile() {
    return test::sandbox() / "app.alive.lock";
}

TEST(FileLock, OpenCreatesOnlyWhenAskedAndWithTheMode) {
    EXPECT_EQ(FileLock::open(lockFile(), false), -1);
    EXPECT_FALSE(fs::exists(lockFile()));
    EXPECT_EQ(probe(lockFile()), kNoFile);

    const mode_t oldMask = ::umask(022);
    const int fd = FileLock::open(lockFile(), true, 0640);
    ::umask(oldMask);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fs::status(lockFile()).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    FileLock::close(fd);
}

TEST(FileLock, TwoDescriptorsExcludeEachOtherInOneProcess) {
    const int first = FileLock::open(lockFile(), true);
    const int second = FileLock::open(lockFile(), false);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_TRUE(FileLock::tryLockExclusive(first));
    EXPECT_FALSE(FileLock::tryLockExclusive(second));
    FileLock::unlock(first);
    EXPECT_TRUE(FileLock::lockExclusive(second));
    EXPECT_FALSE(FileLock::tryLockExclusive(first));
    FileLock::close(second);  // closing releases as well
    EXPECT_TRUE(FileLock::tryLockExclusive(first));
    FileLock::close(first);

    EXPECT_FALSE(FileLock::tryLockExclusive(-1));
    EXPECT_FALSE(FileLock::lockExclusive(-1));
}

TEST(FileLock, ParentLockIsSeenByAChildAndReleasedByUnlock) {
    const int fd = FileLock::open(lockFile(), true);
    ASSERT_TRUE(FileLock::tryLockExclusive(fd));
    EXPECT_EQ(probe(lockFile()), kRefused);
    FileLock::unlock(fd);
    EXPECT_EQ(probe(lockFile()), kGranted);
    FileLock::close(fd);
}

TEST(FileLock, AChildDoesNotInheritTheParentsLock) {
    const int fd = FileLock::open(lockFile(), true);
    ASSERT_TRUE(FileLock::tryLockExclusive(fd));
    test::Child child("idle");
    ASSERT_TRUE(child.started());
    // Had the child inherited the descriptor, it would keep the lock alive after we close ours.
    // The spawn returns once the child has begun its exec, a moment before the kernel closes the
    // child's close-on-exec descriptors, so the lock is given that moment; an inherited one would
    // stay held as long as the idle child lives.
    FileLock::close(fd);
    const int again = FileLock::open(lockFile(), false);
    EXPECT_TRUE(test::waitFor([&] { return FileLock::tryLockExclusive(again); }));
    FileLock::close(again);
    child.kill(SIGKILL);
    child.wait();
}

TEST(FileLock, AChildsLockIsSeenAndGoesWithTheChild) {
    const fs::path marker = test::sandbox() / "held";
    test::Child child("holdLock", {lockFile().string(), marker.string()});
    ASSERT_TRUE(test::waitFor([&] { return fs::exists(marker); }));

    const int fd = FileLock::open(lockFile(), false);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(FileLock::tryLockExclusive(fd));
    child.kill(SIGKILL);
    EXPECT_EQ(child.wait(), 128 + SIGKILL);
    EXPECT_TRUE(FileLock::tryLockExclusive(fd));
    FileLock::close(fd);
}

}  // namespace
}  // namespace velmora::platform
