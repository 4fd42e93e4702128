// The "is the virtual camera published" test on the real graph, against the camera daemon as
// shipped.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QTest>

#include <cstdlib>
#include <optional>
#include <string>

#include "Velmora/extension/VirtualCameraProbe.h"
#include "Velmora/runtime/MainQueue.h"
#include "platform/pipewire/PipeWireCameraSystem.h"
#include "tests/support/PipeWireTestSupport.h"

namespace velmora {
namespace {

// Gives an empty string when VELMORA_CAMERAEXT is unset, so the test's emptiness assertion fails
// before any launch is tried.
std::string daemonPath() {
    const char* path = std::getenv("VELMORA_CAMERAEXT");
    return path != nullptr ? path : "";
}

// The asynchronous answer, waited for on the main loop.
std::optional<bool> askAsync(VirtualCameraProbe& probe, MainQueue& mainQueue) {
    // Stays empty until the callback runs; if the 30-second wait runs out, the empty optional
    // compares unequal to both true and false, so the caller's EXPECT_EQ fails too.
    std::optional<bool> answer;
    probe.isVirtualCameraPublishedAsync([&](bool published) {
        // The probe must deliver its answer on the main queue, which qWaitFor pumps while it
        // polls.
        EXPECT_TRUE(mainQueue.isCurrent());
        answer = published;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 30000)) << "no answer";
    return answer;
}

TEST(VirtualCameraProbePipeWireTest, SeesTheDaemonsCameraAppearAndDisappear) {
    VELMORA_REQUIRE_PIPEWIRE("velmora-tests-probe");
    VELMORA_REQUIRE_GST_LAUNCH();
    ASSERT_FALSE(daemonPath().empty()) << "VELMORA_CAMERAEXT is not set";
    ASSERT_EQ(::access(daemonPath().c_str(), X_OK), 0) << daemonPath();
    MainQueue mainQueue;
    VirtualCameraProbe probe(mainQueue);

    // Precondition: no virtual camera may already be in the graph, or every later answer would be
    // meaningless.
    ASSERT_FALSE(VirtualCameraProbe::isVirtualCameraPublished()) << "a camera before the daemon";
    EXPECT_EQ(askAsync(probe, mainQueue), false);

    std::optional<test::Process> daemon;
    daemon.emplace(std::vector<std::string>{daemonPath()});
    ASSERT_TRUE(daemon->started());
    EXPECT_TRUE(test::waitFor([] { return VirtualCameraProbe::isVirtualCameraPublished(); },
                              test::kGraphDeadline))
        << "the probe never saw the daemon's camera";
    EXPECT_EQ(askAsync(probe, mainQueue), true);

    // Published but idle is not in use; a client streaming from it is.
    EXPECT_FALSE(VirtualCameraProbe::isVirtualCameraInUse());
    {
        // The client lives only in this block; destroying it at the closing brace ends the stream
        // that the wait after the block expects to vanish.
        test::Process client(
            test::gstReadArgs(platform::PipeWireCameraSystem::kVirtualCameraNodeName, 100000,
                              "video/x-raw,format=BGRA"));
        ASSERT_TRUE(client.started());
        EXPECT_TRUE(test::waitFor([] { return VirtualCameraProbe::isVirtualCameraInUse(); },
                                  test::kGraphDeadline))
            << "a streaming client never showed as in use";
    }
    EXPECT_TRUE(test::waitFor([] { return !VirtualCameraProbe::isVirtualCameraInUse(); },
                              test::kGraphDeadline))
        << "the camera stays in use after its client ended";

    // Zero is the daemon's expected exit status when stopped.
    EXPECT_EQ(daemon->stop(), 0);
    EXPECT_TRUE(test::waitFor([] { return !VirtualCameraProbe::isVirtualCameraPublished(); },
                              test::kGraphDeadline))
        << "the camera stays published after the daemon ended";
    EXPECT_EQ(askAsync(probe, mainQueue), false);
}

TEST(VirtualCameraProbePipeWireTest, NoDaemonToAskMeansNotPublished) {
    // A runtime folder without a PipeWire socket: nobody answers.
    const auto empty = test::sandbox() / "no-pipewire";
    // The folder exists but holds no PipeWire socket, so a connection has nothing to reach.
    std::filesystem::create_directories(empty);
    // Each variable is saved before it is changed and put back afterwards, so later tests in the
    // same process see the real session again.
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string previous = saved != nullptr ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", empty.c_str(), 1);
    const char* remote = std::getenv("PIPEWIRE_REMOTE");
    const std::string previousRemote = remote != nullptr ? remote : "";
    ::unsetenv("PIPEWIRE_REMOTE");
    const char* pipeWireRuntime = std::getenv("PIPEWIRE_RUNTIME_DIR");
    const std::string previousPipeWireRuntime = pipeWireRuntime != nullptr ? pipeWireRuntime : "";
    ::unsetenv("PIPEWIRE_RUNTIME_DIR");
    // The 500 ms limit bounds how long the probe waits for an answer that cannot come.
    EXPECT_FALSE(VirtualCameraProbe::isVirtualCameraPublished(std::chrono::milliseconds(500)));
    // An empty saved value counts as unset, so the variable stays unset rather than being set to
    // an empty string.
    if (!previousPipeWireRuntime.empty()) {
        ::setenv("PIPEWIRE_RUNTIME_DIR", previousPipeWireRuntime.c_str(), 1);
    }
    if (!previousRemote.empty()) {
        ::setenv("PIPEWIRE_REMOTE", previousRemote.c_str(), 1);
    }
    ::setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
}

}  // namespace
}  // namespace velmora
