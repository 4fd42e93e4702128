/*
 * Tests SessionBusWatch against real Unix sockets made by listenAt. answers() judges a bus address
 * string, and a started watch repeats that judgement on a SerialQueue driven by a VirtualClock.
 * The first test runs a table of addresses over live, stale, missing and abstract sockets. The
 * second moves virtual time in steps and counts how often the gone callback fires.
 */
#include "com_qelvarn_velmora_cameraext/SessionBusWatch.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/SerialQueue.h"
#include "platform/UniqueFd.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/VirtualClock.h"

namespace velmora::cameraext {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A listening Unix socket, as a bus daemon keeps one; `abstract`: in the abstract namespace.
platform::UniqueFd listenAt(const std::string& name, bool abstract) {
    platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // For an abstract name, sun_path starts with a NUL byte. The zero-initialised address already
    // holds it, so the name is copied one byte in.
    const std::size_t offset = abstract ? 1 : 0;
    std::memcpy(address.sun_path + offset, name.data(), name.size());
    // The length counts the leading NUL of an abstract name but no trailing NUL, so exactly `name`
    // is bound.
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + name.size());
    EXPECT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), length), 0)
        << std::strerror(errno);
    EXPECT_EQ(::listen(fd.get(), 4), 0);
    return fd;
}

TEST(SessionBusWatch, OnlyAnAddressWhoseEverySocketIsGoneCountsAsGone) {
    // The folder name has a space in it, and the live path addresses below point into that folder.
    const fs::path folder = test::sandbox() / "session bus";
    fs::create_directories(folder);
    const auto live = listenAt((folder / "bus").string(), false);
    // The process id keeps the abstract name apart from that of another test run on the same
    // machine.
    const std::string abstractName = "velmora-test-bus-" + std::to_string(::getpid());
    const auto abstractLive = listenAt(abstractName, true);
    // A socket file whose server has gone: connecting is refused.
    { const auto stale = listenAt((folder / "stale").string(), false); }
    const std::string livePath = "unix:path=" + (folder / "bus").string();
    const std::string escaped = "unix:path=" + folder.string() + "/bu%73,guid=0123";

    const struct {
        std::string address;
        bool answers;
    } cases[] = {
        {livePath, true},
        {escaped, true},
        {"unix:abstract=" + abstractName, true},
        {"unix:path=" + (folder / "gone").string(), false},
        {"unix:path=" + (folder / "stale").string(), false},
        {"unix:path=/no/such/folder/bus,guid=0123", false},
        {"unix:abstract=" + abstractName + "-gone", false},
        // One gone, one answering: the bus answers.
        {"unix:path=" + (folder / "gone").string() + ";" + livePath, true},
        // What cannot be judged counts as answering.
        {"tcp:host=localhost,port=1", true},
        {"unix:dir=/tmp", true},
        {"unix:path=" + folder.string() + "/bu%7", true},
        {"", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SessionBusWatch::answers(c.address), c.answers) << c.address;
    }
}

TEST(SessionBusWatch, TheDaemonEndsOnlyOnceTheBusHasBeenGoneAtSeveralChecksInARow) {
    const fs::path socket = test::sandbox() / "watched-bus";
    auto bus = std::make_unique<platform::UniqueFd>(listenAt(socket.string(), false));
    const auto clock = std::make_shared<platform::VirtualClock>();
    // Moving the clock only makes checks due. The empty sync then waits until the queue has run
    // every check that was due by then.
    platform::SerialQueue queue("session.test", clock);
    int gone = 0;
    auto watch =
        std::make_unique<SessionBusWatch>("unix:path=" + socket.string(), queue, [&] { ++gone; });
    // Checks every 10 s of virtual time, and each step below moves the clock by exactly that much,
    // so each step makes one check.
    watch->start(10s);
    const auto advance = [&](platform::Nanos by) {
        clock->advance(by);
        queue.sync([] {});
    };
    advance(10min);
    EXPECT_EQ(gone, 0) << "a bus that answers";

    // Gone for two checks, then back (restarted): not the session's end.
    bus.reset();
    fs::remove(socket);
    advance(10s);
    advance(10s);
    // Two gone checks are followed by answering ones, so the run of gone checks starts again from
    // zero.
    bus = std::make_unique<platform::UniqueFd>(listenAt(socket.string(), false));
    advance(10s);
    advance(10s);
    EXPECT_EQ(gone, 0);

    bus.reset();
    fs::remove(socket);
    advance(10s);
    advance(10s);
    EXPECT_EQ(gone, 0);
    // The third gone check in a row is the one that fires the callback.
    advance(10s);
    EXPECT_EQ(gone, 1) << "gone at " << SessionBusWatch::kGoneInARow << " checks in a row";
    advance(10min);
    EXPECT_EQ(gone, 1) << "said once";
    // The watch is destroyed inside a queue task, so no check of it can be running on the queue at
    // that moment.
    queue.sync([&] { watch.reset(); });

    // Without a bus address nothing is watched.
    SessionBusWatch none("", queue, [&] { ++gone; });
    // Even after 10 min of checks, a watch on an empty address never calls back.
    none.start(10s);
    advance(10min);
    EXPECT_EQ(gone, 1);
}

}  // namespace
}  // namespace velmora::cameraext
