// The viewer mirror on the real graph: the tray program reading the camera daemon's virtual
// camera as a meeting program does, with the test camera as the only real camera.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Velmora/core/capture/ViewerMirror.h"
#include "Velmora/runtime/MainQueue.h"
#include "VelmoraShared/ExtHeartbeat.h"
#include "platform/media/BGRAScaler.h"
#include "platform/media/OutputPixels.h"
#include "platform/pipewire/VirtualCameraSystem.h"
#include "tests/support/PipeWireTestSupport.h"

namespace velmora {
namespace {

using test::kGraphDeadline;
using test::Process;

constexpr int kWaitMs = 20000;

std::string daemonPath() {
    const char* path = std::getenv("VELMORA_CAMERAEXT");
    return path != nullptr ? path : "";
}

// Whether the frame shows the test camera's eight bars (B, G, R) at a third of the height: the
// daemon passes the 1280 × 720 camera through unscaled.
bool showsTestCamera(const platform::PixelBuffer& frame) {
    static constexpr int kBars[8][3] = {{255, 255, 255}, {0, 255, 255},  {255, 255, 0},
                                        {0, 255, 0},     {255, 0, 255},  {0, 0, 255},
                                        {255, 0, 0},     {128, 128, 128}};
    constexpr int kTolerance = 40;
    const std::uint8_t* row = frame.row(frame.height() / 3);
    for (int i = 0; i < 8; ++i) {
        const std::uint8_t* p = row + std::size_t((2 * i + 1) * frame.width() / 16) * 4;
        for (int c = 0; c < 3; ++c) {
            if (std::abs(int(p[c]) - kBars[i][c]) > kTolerance) {
                return false;
            }
        }
    }
    return true;
}

class ViewerMirrorPipeWire : public testing::Test {
protected:
    void SetUp() override {
        VELMORA_REQUIRE_PIPEWIRE("velmora-tests-probe");
        ASSERT_FALSE(daemonPath().empty()) << "VELMORA_CAMERAEXT is not set";
        ASSERT_EQ(::access(daemonPath().c_str(), X_OK), 0) << daemonPath();

        cameraName_ = "velmora-mirror-camera-" + std::to_string(::getpid());
        startCamera();
    }

    void startCamera() {
        camera_.reset();
        camera_.emplace(std::vector<std::string>{test::testCameraProgram(), "--name", cameraName_,
                                                 "--size", "1280x720"});
        ASSERT_TRUE(camera_->started());
        ASSERT_TRUE(test::waitForNode(cameraName_))
            << "the test camera never showed up in the graph";
    }

    void TearDown() override {
        mirror_.reset();
        if (daemon_ && daemon_->started()) {
            EXPECT_EQ(daemon_->stop(), 0) << "the daemon's exit status on SIGTERM";
        }
        daemon_.reset();
        camera_.reset();
    }

    void startDaemon() {
        daemon_.emplace(std::vector<std::string>{daemonPath()});
        ASSERT_TRUE(daemon_->started());
        ASSERT_TRUE(test::waitForNode(platform::VirtualCameraSystem::uniqueID(), "Velmora"))
            << "the daemon never published its camera";
    }

    bool waitForCameraPicture() {
        return QTest::qWaitFor(
            [&] {
                const auto frame = mirror_->latest();
                return mirror_->isReceiving() && frame && showsTestCamera(*frame);
            },
            kWaitMs);
    }

    MainQueue mainQueue_;
    std::string cameraName_;
    std::optional<Process> camera_;
    std::optional<Process> daemon_;
    std::unique_ptr<ViewerMirror> mirror_ = std::make_unique<ViewerMirror>(
        std::make_shared<platform::VirtualCameraSystem>("velmora-tests-mirror"),
        platform::VirtualCameraSystem::monitorID(), mainQueue_);
};

TEST_F(ViewerMirrorPipeWire, ShowsTheDaemonsOutputAndLeavesTheCameraWhenStopped) {
    startDaemon();
    EXPECT_FALSE(ExtHeartbeat::isStreaming()) << "streaming before any client";

    mirror_->setActive(true);
    ASSERT_TRUE(waitForCameraPicture()) << "the mirror never showed the camera's picture";
    EXPECT_TRUE(test::waitFor([] { return ExtHeartbeat::isStreaming(); }, kGraphDeadline))
        << "the daemon never counted the mirror as a client";

    mirror_->setActive(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !mirror_->isReceiving(); }, kWaitMs));
    EXPECT_TRUE(test::waitFor([] { return !ExtHeartbeat::isStreaming(); }, kGraphDeadline))
        << "the daemon still streams after the mirror stopped";

    // Again: the kept input is linked anew.
    mirror_->setActive(true);
    ASSERT_TRUE(waitForCameraPicture()) << "no picture after the second activation";
    EXPECT_TRUE(test::waitFor([] { return ExtHeartbeat::isStreaming(); }, kGraphDeadline));
    mirror_.reset();
    EXPECT_TRUE(test::waitFor([] { return !ExtHeartbeat::isStreaming(); }, kGraphDeadline))
        << "the daemon still streams after the mirror went away";
}

TEST_F(ViewerMirrorPipeWire, WaitsForTheDaemonAndFollowsItGoingAndComingBack) {
    mirror_->setActive(true);  // before the daemon runs: the mirror waits
    startDaemon();
    ASSERT_TRUE(waitForCameraPicture()) << "the camera appearing did not attach the mirror";

    EXPECT_EQ(daemon_->stop(), 0);
    daemon_.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !mirror_->isReceiving(); }, kWaitMs))
        << "still receiving after the daemon ended";

    startDaemon();
    EXPECT_TRUE(waitForCameraPicture()) << "the daemon coming back did not attach the mirror";
}

// The home screen's viewers picture runs, then call clients come one after the other, each asking
// for a format of its own (the camera's first format, I420, among none of them): each gets the
// camera's picture in it, and the viewers picture keeps showing it.
TEST_F(ViewerMirrorPipeWire, CallClientsInAnyFormatGetThePictureWhileTheMirrorRuns) {
    VELMORA_REQUIRE_GST_LAUNCH();
    startDaemon();
    mirror_->setActive(true);
    ASSERT_TRUE(waitForCameraPicture()) << "the mirror never showed the camera's picture";

    constexpr int kFrames = 30;
    for (const auto format : {platform::OutputFormat::BGRA, platform::OutputFormat::YUY2}) {
        const std::string name = platform::OutputPixels::name(format);
        SCOPED_TRACE(name);
        const std::filesystem::path file = test::sandbox() / ("client-" + name + ".raw");
        Process client({"gst-launch-1.0", "-q", "pipewiresrc",
                        "target-object=" + platform::VirtualCameraSystem::uniqueID(),
                        "always-copy=true", "num-buffers=" + std::to_string(kFrames), "!",
                        "video/x-raw,format=" + name + ",width=1280,height=720", "!", "filesink",
                        "location=" + file.string()});
        ASSERT_TRUE(client.started());
        int status = -1;
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.exited(&status); }, kWaitMs))
            << "the client never got its frames";
        EXPECT_EQ(status, 0) << "the client failed (not negotiated?)";

        const std::size_t frameBytes = platform::OutputPixels::frameBytes(format, 1280, 720);
        std::ifstream in(file, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        ASSERT_EQ(bytes.size(), frameBytes * kFrames);
        // Its last frame, read in the camera's YUV (BT.601 at video levels).
        const platform::OutputImage image = platform::OutputPixels::packedAt(
            format, 1280, 720, bytes.data() + frameBytes * (kFrames - 1),
            platform::OutputMatrix::BT601);
        const auto picture = platform::PixelBuffer::create(1280, 720);
        ASSERT_TRUE(platform::BGRAScaler().scale(platform::OutputPixels::viewOf(image), *picture));
        EXPECT_TRUE(showsTestCamera(*picture)) << "the client's picture is not the camera's";
        EXPECT_TRUE(waitForCameraPicture()) << "the mirror lost the picture";
    }
}

// PipeWire restarting takes the daemon's camera and the mirror's connection; the daemon publishes
// its camera again on the new PipeWire, and the mirror follows it there without another call.
TEST_F(ViewerMirrorPipeWire, ComesBackAfterPipeWireRestarts) {
    VELMORA_REQUIRE_OR_SKIP(test::sessionRestartable(),
                            "the session's PipeWire cannot be restarted",
                            "not run under scripts/with-pipewire.sh");
    startDaemon();
    mirror_->setActive(true);
    ASSERT_TRUE(waitForCameraPicture()) << "the mirror never showed the camera's picture";

    ASSERT_TRUE(test::restartSession()) << "PipeWire or WirePlumber did not come back";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !mirror_->isReceiving(); }, kWaitMs))
        << "still receiving after PipeWire went away";
    startCamera();  // the test camera went with the old PipeWire
    EXPECT_TRUE(waitForCameraPicture()) << "the mirror never came back after the restart";
}

}  // namespace
}  // namespace velmora
