#include "platform/ProgramInstance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <future>

#include "tests/support/ChildProcess.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Claim = ProgramInstance::Claim;

fs::path freshFolder(const char* name) {
    const fs::path folder = test::sandbox() / name;
    fs::remove_all(folder);
    return folder;
}

// A flock belongs to its open file, so two instances in one process meet as two processes do.
TEST(ProgramInstanceTest, TheFirstHoldsTheProgramUntilItEnds) {
    const fs::path folder = freshFolder("instance-claim");
    std::string error;
    {
        ProgramInstance first(folder, "app");
        ASSERT_EQ(first.claim(&error), Claim::First) << error;
        EXPECT_EQ(first.claim(), Claim::First) << "claiming again keeps the lock";
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
        ProgramInstance second(folder, "app");
        EXPECT_EQ(second.claim(), Claim::Running);
        EXPECT_EQ(second.claim(), Claim::Running) << "asked again while the first runs";
        EXPECT_EQ(ProgramInstance(folder, "other").claim(), Claim::First) << "one lock per name";
    }
    EXPECT_EQ(ProgramInstance(folder, "app").claim(), Claim::First) << "free once the first ends";
}

TEST(ProgramInstanceTest, ALaterStartAsksTheRunningOneAndItAnswers) {
    const fs::path folder = freshFolder("instance-ask");
    ProgramInstance first(folder, "app");
    ASSERT_EQ(first.claim(), Claim::First);
    ProgramInstance later(folder, "app");
    ASSERT_EQ(later.claim(), Claim::Running);
    EXPECT_FALSE(later.ask("open-panel", 200ms)) << "nobody listens yet";

    // A socket left by a crashed instance is replaced.
    std::ofstream(first.socketPath()) << "stale";
    std::string error;
    ASSERT_TRUE(first.listen(&error)) << error;
    EXPECT_EQ(fs::status(first.socketPath()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(first.takeRequest(10ms), std::nullopt) << "nobody waits";

    auto served = std::async(std::launch::async, [&] {
        pollfd wait{.fd = first.listeningFd(), .events = POLLIN, .revents = 0};
        ::poll(&wait, 1, 5000);
        return first.takeRequest(2000ms);
    });
    EXPECT_TRUE(later.ask("open-panel", 5000ms));
    EXPECT_EQ(served.get(), std::optional<std::string>("open-panel"));
    EXPECT_FALSE(later.ask("two\nlines", 200ms)) << "a request is one line";
}

TEST(ProgramInstanceTest, APeerThatSaysNothingIsNotARequest) {
    const fs::path folder = freshFolder("instance-silent");
    ProgramInstance first(folder, "app");
    ASSERT_EQ(first.claim(), Claim::First);
    ASSERT_TRUE(first.listen());
    const int silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, first.socketPath().c_str());
    ASSERT_EQ(::connect(silent, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(first.takeRequest(50ms), std::nullopt);
    ::close(silent);
}

// The lock and the socket live only where other users cannot reach them.
TEST(ProgramInstanceTest, AFolderOthersMayEnterIsRefused) {
    const fs::path open = freshFolder("instance-open");
    fs::create_directories(open);
    fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    const fs::path target = freshFolder("instance-target");
    fs::create_directories(target);
    fs::permissions(target, fs::perms::owner_all);
    const fs::path link = freshFolder("instance-link");
    fs::create_directory_symlink(target, link);
    for (const fs::path& folder : {open, link, fs::path()}) {
        std::string error;
        EXPECT_EQ(ProgramInstance(folder, "app").claim(&error), Claim::Unavailable) << folder;
        EXPECT_FALSE(error.empty()) << folder;
    }
}

TEST(ProgramInstanceTest, TheDefaultFolderIsTheRuntimeFolder) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_NE(runtime, nullptr);
    EXPECT_EQ(ProgramInstance::defaultFolder(), fs::path(runtime) / "velmora");
}

}  // namespace
}  // namespace velmora::platform
