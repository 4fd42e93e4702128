// The tray program's camera source on the real graph, reading the test camera while the camera
// daemon passes the same camera through to a client of the virtual camera: PipeWire lets both
// processes hold the camera at once.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QSignalSpy>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Velmora/core/capture/CameraSource.h"
#include "Velmora/runtime/MainQueue.h"
#include "platform/pipewire/PipeWireCameraSystem.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PipeWireTestSupport.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::kGraphDeadline;

constexpr std::uintmax_t kFrameBytes = 1280 * 720 * 4;

std::string daemonPath() {
    const char* path = std::getenv("VELMORA_CAMERAEXT");
    return path != nullptr ? path : "";
}

bool lists(platform::CameraSystem& cameras, const std::string& uid) {
    for (const auto& device : cameras.devices()) {
        if (device.uniqueID == uid) {
            return true;
        }
    }
    return false;
}

// The test camera draws a white bar at the top left once its dark start is over.
bool showsTheBars(const platform::PixelBuffer& frame) {
    const std::uint8_t* pixel = frame.row(10) + 4 * 10;
    return pixel[0] > 240 && pixel[1] > 240 && pixel[2] > 240;
}

// Whether the newest complete frame in the client's file shows the camera's first bar (white,
// at the left, a third of the way down); the daemon passes a 1280 × 720 camera through unscaled.
bool lastFrameShowsTheCamera(const fs::path& file, std::uintmax_t size) {
    const std::uintmax_t frames = size / kFrameBytes;
    if (frames == 0) {
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    in.seekg(std::streamoff((frames - 1) * kFrameBytes + (720 / 3 * 1280 + 80) * 4));
    char pixel[4] = {};
    if (!in.read(pixel, sizeof pixel)) {
        return false;
    }
    return std::uint8_t(pixel[0]) > 200 && std::uint8_t(pixel[1]) > 200 &&
           std::uint8_t(pixel[2]) > 200;
}

std::uintmax_t sizeOf(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    return ec ? 0 : size;
}

TEST(CameraSourcePipeWire, ReceivesAndTurnsCleanWhileTheDaemonReadsTheSameCamera) {
    VELMORA_REQUIRE_PIPEWIRE("velmora-tests-probe");
    VELMORA_REQUIRE_GST_LAUNCH();
    ASSERT_FALSE(daemonPath().empty()) << "VELMORA_CAMERAEXT is not set";
    ASSERT_EQ(::access(daemonPath().c_str(), X_OK), 0) << daemonPath();

    const std::string cameraName = "velmora-camerasource-" + std::to_string(::getpid());
    test::TestCamera camera({"--name", cameraName, "--size", "1280x720", "--dark", "2"});
    ASSERT_TRUE(camera.started());
    const auto cameras = std::make_shared<platform::PipeWireCameraSystem>("velmora-tests");
    ASSERT_TRUE(test::waitFor([&] { return lists(*cameras, cameraName); }, kGraphDeadline))
        << "the test camera never showed up";

    MainQueue mainQueue;
    CameraSource source(cameras, mainQueue);
    source.setLatestWanted(true);  // read as the recorder reads it
    QSignalSpy cleanChanges(&source, &CameraSource::feedIsCleanChanged);
    source.setActive(true, cameraName);
    ASSERT_TRUE(test::waitFor(
        [&] {
            mainQueue.runDue();
            return source.isReceiving();
        },
        kGraphDeadline))
        << "no frame from the test camera";
    EXPECT_FALSE(source.feedIsClean()) << "the camera starts dark";

    // The daemon passes the same camera through to a client of the virtual camera.
    test::Process daemon({daemonPath()}, test::Process::Ending::Stop);
    ASSERT_TRUE(daemon.started());
    ASSERT_TRUE(test::waitForNode(platform::PipeWireCameraSystem::kVirtualCameraNodeName))
        << "the daemon never published its camera";
    const fs::path received = test::sandbox() / "virtual-camera.bgra";
    test::Process client(
        {"gst-launch-1.0", "-q", "pipewiresrc",
         std::string("target-object=") + platform::PipeWireCameraSystem::kVirtualCameraNodeName,
         "num-buffers=100000", "!", "video/x-raw,format=BGRA,width=1280,height=720", "!",
         "filesink", "location=" + received.string()});
    ASSERT_TRUE(client.started());

    ASSERT_TRUE(test::waitFor(
        [&] {
            mainQueue.runDue();
            return source.feedIsClean();
        },
        kGraphDeadline))
        << "the feed never turned clean";
    EXPECT_TRUE(source.isReceiving());
    EXPECT_EQ(cleanChanges.count(), 1) << "clean once, and it stays so";
    const auto frame = source.latest();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width(), 1280);
    EXPECT_TRUE(showsTheBars(*frame));

    // Both keep receiving: the client sees the camera through the daemon, and our newest frame
    // is replaced.
    const std::uintmax_t before = sizeOf(received);
    EXPECT_TRUE(test::waitFor(
        [&] {
            mainQueue.runDue();
            const std::uintmax_t size = sizeOf(received);
            return size >= before + 30 * kFrameBytes && lastFrameShowsTheCamera(received, size) &&
                   source.latest() != frame;
        },
        kGraphDeadline))
        << "the virtual camera's client got " << sizeOf(received) << " bytes";
    EXPECT_TRUE(source.isReceiving());
    EXPECT_TRUE(source.feedIsClean());

    // The camera leaves: the source stops receiving and loses its verdict on its own.
    EXPECT_EQ(camera.stop(), 0);
    EXPECT_TRUE(test::waitFor(
        [&] {
            mainQueue.runDue();
            return !source.isReceiving() && !source.feedIsClean();
        },
        kGraphDeadline));

    source.setActive(false, std::nullopt);
    mainQueue.runDue();
    client.stop();  // gst-launch-1.0 ends on SIGTERM by the signal
    EXPECT_EQ(daemon.stop(), 0) << "the daemon's exit status on SIGTERM";
}

// The wanted camera unplugged and plugged back (a new node under its node.name) while another
// camera stands in for it: the source goes back to it as soon as PipeWire announces it, without
// waiting for a recovery, and it proves itself clean again.
TEST(CameraSourcePipeWire, TakesTheWantedCameraBackAsSoonAsItReturns) {
    VELMORA_REQUIRE_PIPEWIRE("velmora-tests-probe");
    const std::string wantedName = "velmora-camerasource-wanted-" + std::to_string(::getpid());
    const std::string standInName = "velmora-camerasource-stand-in-" + std::to_string(::getpid());
    const std::vector<std::string> wantedArgs{"--name",   wantedName, "--size",
                                              "1280x720", "--dark",   "1"};
    auto wanted = std::make_unique<test::TestCamera>(wantedArgs);
    test::TestCamera standIn({"--name", standInName, "--size", "640x480"});
    ASSERT_TRUE(wanted->started());
    ASSERT_TRUE(standIn.started());
    const auto cameras = std::make_shared<platform::PipeWireCameraSystem>("velmora-tests");
    ASSERT_TRUE(
        test::waitFor([&] { return lists(*cameras, wantedName) && lists(*cameras, standInName); },
                      kGraphDeadline));

    MainQueue mainQueue;
    CameraSource source(cameras, mainQueue);
    source.setLatestWanted(true);  // read as the recorder reads it
    const auto showing = [&](int width) {
        return test::waitFor(
            [&] {
                mainQueue.runDue();
                const auto frame = source.latest();
                return source.isReceiving() && source.feedIsClean() && frame &&
                       frame->width() == width && showsTheBars(*frame);
            },
            kGraphDeadline);
    };
    source.setActive(true, wantedName);
    ASSERT_TRUE(showing(1280)) << "the wanted camera never showed";

    EXPECT_EQ(wanted->stop(), 0);
    ASSERT_TRUE(showing(640)) << "no camera stood in for the one that went away";

    const auto pluggedAt = std::chrono::steady_clock::now();
    wanted = std::make_unique<test::TestCamera>(wantedArgs);
    ASSERT_TRUE(wanted->started());
    EXPECT_TRUE(showing(1280)) << "the wanted camera was not taken back";
    std::cout << "the wanted camera showed clean "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - pluggedAt).count()
              << " s after it was started again (1 s of it dark)\n";
    source.setActive(false, std::nullopt);
    mainQueue.runDue();
}

}  // namespace
}  // namespace velmora
