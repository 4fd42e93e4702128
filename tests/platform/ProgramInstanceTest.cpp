/*
 * Tests the single-instance mechanism: claim takes a per-name lock in a private folder and answers
 * First, Running or Unavailable. The instance that claimed First can then listen on a Unix socket
 * in that folder. A later start calls ask to send it a one-line request. The running side accepts
 * without blocking, builds the request with readRequest over as many calls as the data needs, and
 * answers "ok" once the line is whole.
 */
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

// The folder is removed rather than created, so claim must create it itself; the permissions check
// below expects owner-only access.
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
        // A different name uses its own lock in the same folder, so it claims First while "app" is
        // held.
        EXPECT_EQ(ProgramInstance(folder, "other").claim(), Claim::First) << "one lock per name";
    }
    // Destroying the first instance releases its lock, so a new instance for the same name claims
    // First.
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
    // Listening replaces the stale regular file at the socket path with a fresh owner-only socket.
    ASSERT_TRUE(first.listen(&error)) << error;
    EXPECT_EQ(fs::status(first.socketPath()).permissions() & fs::perms::all, fs::perms::owner_all);
    // accept does not block: with no pending connection it returns an empty peer.
    EXPECT_FALSE(first.accept().peer) << "nobody waits";

    // Serves on another thread because ask waits for the answer. It polls up to 5 seconds for the
    // connection, then up to 100 times 50 milliseconds for data, and stops at the first reading
    // that is not Incomplete.
    auto served = std::async(std::launch::async, [&]() -> std::optional<std::string> {
        pollfd wait{.fd = first.listeningFd(), .events = POLLIN, .revents = 0};
        ::poll(&wait, 1, 5000);
        const UniqueFd peer = first.accept().peer;
        std::string request;
        for (int i = 0; peer && i < 100; ++i) {
            pollfd ready{.fd = peer.get(), .events = POLLIN, .revents = 0};
            ::poll(&ready, 1, 50);
            if (ProgramInstance::readRequest(peer.get(), request) !=
                ProgramInstance::Reading::Incomplete) {
                return request;
            }
        }
        return std::nullopt;
    });
    EXPECT_TRUE(later.ask("open-panel", 5000ms));
    EXPECT_EQ(served.get(), std::optional<std::string>("open-panel"));
    EXPECT_FALSE(later.ask("two\nlines", 200ms)) << "a request is one line";
}

// Connects with a blocking socket; if connect fails, the failed expectation is recorded and the
// descriptor is still returned.
UniqueFd connectTo(const fs::path& socket) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket.c_str());
    EXPECT_EQ(::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return fd;
}

// The running instance reads a request as it comes, never waiting for the rest of it.
TEST(ProgramInstanceTest, ARequestIsReadPieceByPieceWithoutWaiting) {
    using Reading = ProgramInstance::Reading;
    const fs::path folder = freshFolder("instance-pieces");
    ProgramInstance first(folder, "app");
    ASSERT_EQ(first.claim(), Claim::First);
    ASSERT_TRUE(first.listen());

    // The connection waits in the backlog, so the accept that follows finds it without polling.
    const UniqueFd client = connectTo(first.socketPath());
    const UniqueFd peer = first.accept().peer;
    ASSERT_TRUE(peer);
    std::string request;
    // With no bytes sent yet, readRequest returns Incomplete instead of blocking.
    EXPECT_EQ(ProgramInstance::readRequest(peer.get(), request), Reading::Incomplete);
    ASSERT_EQ(::send(client.get(), "open-pa", 7, 0), 7);
    EXPECT_EQ(ProgramInstance::readRequest(peer.get(), request), Reading::Incomplete);
    ASSERT_EQ(::send(client.get(), "nel\n", 4, 0), 4);
    // Pieces add up in request across calls; the newline completes the line and is not kept.
    EXPECT_EQ(ProgramInstance::readRequest(peer.get(), request), Reading::Complete);
    EXPECT_EQ(request, "open-panel");
    char answer[8] = {};
    // The 3-byte "ok\n" answer must already be waiting, since MSG_DONTWAIT fails instead of
    // waiting.
    EXPECT_EQ(::recv(client.get(), answer, sizeof answer, MSG_DONTWAIT), 3);
    EXPECT_STREQ(answer, "ok\n");

    // A peer that leaves before its line is whole, or sends more than a line may hold.
    const std::string tooLong(300, 'x');
    // A 4-byte request without a newline and a 300-byte run both end in Failed once the sender has
    // closed.
    for (const std::string& sent : {std::string("open"), tooLong}) {
        UniqueFd leaving = connectTo(first.socketPath());
        const UniqueFd other = first.accept().peer;
        ASSERT_TRUE(other);
        ASSERT_EQ(::send(leaving.get(), sent.data(), sent.size(), 0), ssize_t(sent.size()));
        leaving.reset();
        std::string partial;
        EXPECT_EQ(ProgramInstance::readRequest(other.get(), partial), Reading::Failed);
    }
}

// The lock and the socket live only where other users cannot reach them.
TEST(ProgramInstanceTest, AFolderOthersMayEnterIsRefused) {
    // Group and others get read and execute access here, which is enough to make the folder
    // refused.
    const fs::path open = freshFolder("instance-open");
    fs::create_directories(open);
    fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    const fs::path target = freshFolder("instance-target");
    fs::create_directories(target);
    fs::permissions(target, fs::perms::owner_all);
    // A link to an owner-only folder is refused too, and so is an empty path.
    const fs::path link = freshFolder("instance-link");
    fs::create_directory_symlink(target, link);
    for (const fs::path& folder : {open, link, fs::path()}) {
        std::string error;
        EXPECT_EQ(ProgramInstance(folder, "app").claim(&error), Claim::Unavailable) << folder;
        // Every refusal explains itself through the error string.
        EXPECT_FALSE(error.empty()) << folder;
    }
}

TEST(ProgramInstanceTest, TheDefaultFolderIsTheRuntimeFolder) {
    // The test requires XDG_RUNTIME_DIR to be set, and the default folder is "velmora" inside it.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_NE(runtime, nullptr);
    EXPECT_EQ(ProgramInstance::defaultFolder(), fs::path(runtime) / "velmora");
}

}  // namespace
}  // namespace velmora::platform
