#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "com_qelvarn_velmora_cameraext/PassthroughCapturer.h"
#include "platform/PixelBuffer.h"
#include "platform/pipewire/PipeWireCameraRegistry.h"
#include "platform/pipewire/PipeWireCameraSystem.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PipeWireTestSupport.h"

namespace velmora::cameraext {
namespace {

using namespace std::chrono_literals;
using TestCameraProcess = test::Process;

constexpr const char* kCameraName = "velmora-test-camera-passthrough";
constexpr auto kDeadline = 20s;

// Sends this process's stderr into a file in the sandbox that the test reads as it grows, so that
// log lines written on other threads are never missed.
class StderrToFile {
public:
    StderrToFile() : path_(test::sandbox() / "stderr.log") {
        const int fd = ::open(path_.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
        saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd >= 0 && saved_ >= 0) {
            ::dup2(fd, STDERR_FILENO);
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
    ~StderrToFile() {
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
        }
    }
    StderrToFile(const StderrToFile&) = delete;
    StderrToFile& operator=(const StderrToFile&) = delete;

    [[nodiscard]] std::string text() const {
        std::ifstream in(path_);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    // Where `needle` first occurs at or after `from`, or npos.
    [[nodiscard]] std::size_t find(const std::string& needle, std::size_t from = 0) const {
        return text().find(needle, from);
    }

private:
    std::filesystem::path path_;
    int saved_ = -1;
};

// The program's path followed by its arguments.
std::vector<std::string> withProgram(const std::string& program, std::vector<std::string> args) {
    args.insert(args.begin(), program);
    return args;
}

// Whether the newest picture, scaled or the camera's own (the test camera sends BGRA), is white
// at (x, y).
bool isWhite(const PassthroughCapturer::Snapshot& latest, int x, int y) {
    bool white = false;
    latest.picture.read([&](const platform::ImageView& view) {
        const std::uint8_t* pixel = view.planes[0] + view.strides[0] * y + 4 * x;
        white = pixel[0] > 240 && pixel[1] > 240 && pixel[2] > 240;
    });
    return white;
}

bool lists(platform::CameraSystem& cameras, const std::string& name) {
    for (const auto& device : cameras.devices()) {
        if (device.uniqueID == name) {
            return true;
        }
    }
    return false;
}

// The test camera's pattern starts with a white bar at the top left; the node that carries the
// virtual camera's name is published 4:3, so a frame from it has the neutral letterbox there.
TEST(PassthroughCapturerPipeWire, CapturesTheCameraAndRecoversAfterItReturns) {
    std::string error;
    const auto probe = platform::PipeWireCameraRegistry::open("velmora-tests-probe", {}, &error);
    VELMORA_REQUIRE_OR_SKIP(probe != nullptr, "no PipeWire daemon to connect to: " << error,
                            "no PipeWire daemon running: " << error);
    const char* testcam = std::getenv("VELMORA_TESTCAM");
    ASSERT_NE(testcam, nullptr) << "VELMORA_TESTCAM is not set";
    ASSERT_TRUE(std::filesystem::exists(testcam)) << testcam;
    const std::string virtualName = platform::PipeWireCameraSystem::kVirtualCameraNodeName;
    const std::vector<std::string> cameraArgs{"--name", kCameraName, "--dark", "1"};

    StderrToFile log;
    TestCameraProcess impostor(
        withProgram(testcam, {"--name", virtualName, "--description", "Velmora Virtual Camera",
                              "--size", "640x480"}),
        TestCameraProcess::Ending::Stop);
    ASSERT_TRUE(impostor.started());
    auto camera = std::make_unique<TestCameraProcess>(withProgram(testcam, cameraArgs),
                                                      TestCameraProcess::Ending::Stop);
    ASSERT_TRUE(camera->started());
    ASSERT_TRUE(test::waitFor(
        [&] { return probe->camera(virtualName) && probe->camera(kCameraName); }, kDeadline));

    const auto cameras = std::make_shared<platform::PipeWireCameraSystem>("velmora-tests");
    EXPECT_TRUE(lists(*cameras, kCameraName));
    EXPECT_FALSE(lists(*cameras, virtualName));

    auto capturer = std::make_shared<PassthroughCapturer>(cameras);
    // Asked for the virtual camera's own ID (a stale state file could name it), it falls back to
    // a real camera.
    capturer->start(virtualName);
    ASSERT_TRUE(test::waitFor([&] { return !capturer->latest().picture.empty(); }, kDeadline));
    EXPECT_FALSE(capturer->latest().isFeedClean) << "the camera starts dark";
    ASSERT_TRUE(test::waitFor([&] { return capturer->latest().isFeedClean; }, kDeadline));
    const auto settled = capturer->latest();
    // The camera sends pictures of the output's size: kept as the session copied them.
    ASSERT_NE(settled.picture.captured(), nullptr);
    EXPECT_EQ(settled.picture.frame(), nullptr);
    EXPECT_TRUE(isWhite(settled, 10, 10));
    EXPECT_GT(settled.at, 0.0);

    // The camera goes away: the session reports it, and its last picture goes at once, so
    // nobody sees a dead camera.
    EXPECT_EQ(camera->stop(), 0);
    std::size_t errorAt = std::string::npos;
    ASSERT_TRUE(test::waitFor(
        [&] {
            return (errorAt = log.find("Capture session runtime error: ")) != std::string::npos;
        },
        kDeadline));
    // The error's own kick finds no camera to run on.
    ASSERT_TRUE(test::waitFor(
        [&] {
            return log.find("[PassthroughCapturer] info: kick: ", errorAt) != std::string::npos;
        },
        kDeadline));
    ASSERT_TRUE(test::waitFor([&] { return capturer->latest().picture.empty(); }, kDeadline))
        << "the camera's last picture stayed";

    // It comes back under the same name: attached again as soon as PipeWire announces it, with
    // no kick, and it proves itself clean again (it starts dark).
    const std::size_t beforeReturn = log.text().size();
    const auto pluggedAt = std::chrono::steady_clock::now();
    camera = std::make_unique<TestCameraProcess>(withProgram(testcam, cameraArgs),
                                                 TestCameraProcess::Ending::Stop);
    ASSERT_TRUE(test::waitFor(
        [&] {
            const auto now = capturer->latest();
            return !now.picture.empty() && !now.isFeedClean;
        },
        kDeadline))
        << log.text();
    ASSERT_TRUE(test::waitFor(
        [&] {
            const auto now = capturer->latest();
            return isWhite(now, 10, 10) && now.isFeedClean;
        },
        kDeadline))
        << log.text();
    std::cout << "the camera showed clean again "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - pluggedAt).count()
              << " s after it was started again (1 s of it dark)\n";
    EXPECT_EQ(log.find("[PassthroughCapturer] info: kick: ", beforeReturn), std::string::npos)
        << "taken back by a kick rather than the announcement: " << log.text();

    capturer.reset();
    EXPECT_EQ(camera->stop(), 0);
    EXPECT_EQ(impostor.stop(), 0);
}

}  // namespace
}  // namespace velmora::cameraext
