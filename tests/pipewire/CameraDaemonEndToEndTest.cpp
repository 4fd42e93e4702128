// The camera daemon as shipped, on the real graph: the velmora-cameraext program with the test
// camera as the only real camera, read by a client we did not write (gst-launch-1.0), driven
// through the shared state file and the state notification as the main program drives it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "VelmoraShared/AppGroup.h"
#include "VelmoraShared/ClipLibrary.h"
#include "VelmoraShared/ClipMetadata.h"
#include "VelmoraShared/DarwinNotifier.h"
#include "VelmoraShared/Date.h"
#include "VelmoraShared/ExtHeartbeat.h"
#include "VelmoraShared/SharedState.h"
#include "com_qelvarn_velmora_cameraext/VelmoraDeviceSource.h"
#include "platform/ImageView.h"
#include "platform/SerialQueue.h"
#include "platform/media/CameraPixels.h"
#include "platform/media/OutputPixels.h"
#include "platform/pipewire/PipeWireConnection.h"
#include "platform/pipewire/VirtualCameraSystem.h"
#include "tests/pipewire/PipeWireRelay.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/PipeWireTestSupport.h"
#include "tests/support/media/TestClip.h"

namespace velmora::cameraext {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::kGraphDeadline;
using test::Process;
using test::waitFor;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr std::size_t kFrameBytes = std::size_t(kWidth) * kHeight * 4;
constexpr int kClipFrames = 90;
// The virtual camera's frame rate.
constexpr int kFramesPerSecond = 30;

std::string daemonPath() {
    const char* path = std::getenv("VELMORA_CAMERAEXT");
    return path != nullptr ? path : "";
}

// What one received frame shows.
enum class Shows { Camera, NeutralFill, ClipFrame, Other };

const char* describe(Shows shows) {
    switch (shows) {
        case Shows::Camera:
            return "the camera";
        case Shows::NeutralFill:
            return "the neutral fill";
        case Shows::ClipFrame:
            return "the loop";
        case Shows::Other:
            break;
    }
    return "something else";
}

struct Frame {
    Shows shows = Shows::Other;
    int index = -1;  // the clip frame's index
    std::chrono::steady_clock::time_point seen;
};

// The test camera's eight bars (B, G, R) at a third of the height, as velmora-testcam draws
// them; the daemon passes a 1280x720 camera through unscaled, so only the format round trip
// moves the colours.
bool showsTestCamera(const std::uint8_t* bgra) {
    static constexpr int kBars[8][3] = {{255, 255, 255}, {0, 255, 255},  {255, 255, 0},
                                        {0, 255, 0},     {255, 0, 255},  {0, 0, 255},
                                        {255, 0, 0},     {128, 128, 128}};
    constexpr int kTolerance = 40;
    for (int i = 0; i < 8; ++i) {
        const int x = (2 * i + 1) * kWidth / 16;
        const std::uint8_t* p = bgra + (std::size_t(kHeight / 3) * kWidth + x) * 4;
        for (int c = 0; c < 3; ++c) {
            if (std::abs(int(p[c]) - kBars[i][c]) > kTolerance) {
                return false;
            }
        }
    }
    return true;
}

bool isNeutralFill(const std::uint8_t* bgra) {
    for (std::size_t i = 0; i < kFrameBytes; i += 4 * 997) {
        if (std::abs(int(bgra[i]) - 0x18) > 2 || std::abs(int(bgra[i + 1]) - 0x18) > 2 ||
            std::abs(int(bgra[i + 2]) - 0x18) > 2) {
            return false;
        }
    }
    return true;
}

Frame classify(const std::uint8_t* bgra) {
    Frame frame;
    frame.seen = std::chrono::steady_clock::now();
    platform::ImageView view;
    view.width = kWidth;
    view.height = kHeight;
    view.format = platform::ImageView::kFormatBGRA;
    view.planes[0] = bgra;
    view.strides[0] = kWidth * 4;
    frame.index = test::readFrameIndex(view);
    if (frame.index >= 0) {
        frame.shows = Shows::ClipFrame;
    } else if (showsTestCamera(bgra)) {
        frame.shows = Shows::Camera;
    } else if (isNeutralFill(bgra)) {
        frame.shows = Shows::NeutralFill;
    }
    return frame;
}

// A received frame in one of the camera's formats as BGRA, its YUV read as BT.601 at video
// levels (what the camera's YUV formats carry and declare).
std::vector<std::uint8_t> receivedAsBGRA(platform::OutputFormat format, std::uint8_t* bytes) {
    std::vector<std::uint8_t> bgra(kFrameBytes);
    const platform::OutputImage image =
        platform::OutputPixels::packedAt(format, kWidth, kHeight, bytes);
    if (format == platform::OutputFormat::BGRA) {
        std::copy_n(bytes, kFrameBytes, bgra.begin());
        return bgra;
    }
    const AVPixelFormat from = format == platform::OutputFormat::I420   ? AV_PIX_FMT_YUV420P
                               : format == platform::OutputFormat::NV12 ? AV_PIX_FMT_NV12
                                                                        : AV_PIX_FMT_YUYV422;
    SwsContext* context = sws_getContext(kWidth, kHeight, from, kWidth, kHeight, AV_PIX_FMT_BGRA,
                                         SWS_POINT, nullptr, nullptr, nullptr);
    if (context == nullptr) {
        return bgra;
    }
    const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(context, bt601, 0, bt601, 1, 0, 1 << 16, 1 << 16);
    std::uint8_t* const out[4] = {bgra.data(), nullptr, nullptr, nullptr};
    const int outStrides[4] = {kWidth * 4, 0, 0, 0};
    const std::uint8_t* const planes[4] = {image.planes[0], image.planes[1], image.planes[2],
                                           nullptr};
    const int strides[4] = {image.strides[0], image.strides[1], image.strides[2], 0};
    sws_scale(context, planes, strides, 0, kHeight, out, outStrides);
    sws_freeContext(context);
    return bgra;
}

// A gst-launch-1.0 client of the virtual camera writing the raw frames it receives, in the format
// it asks for (BGRA unless told), to a file, and the reader that classifies them as they land
// there. The client copies each frame out of the stream's buffer and queues it for the file
// without limit, so that a slow disk never holds the camera's buffers back and a missing frame is
// the daemon's.
class GstClient {
public:
    GstClient(const fs::path& file, int buffers,
              platform::OutputFormat format = platform::OutputFormat::BGRA)
        : file_(file),
          format_(format),
          frameBytes_(platform::OutputPixels::frameBytes(format, kWidth, kHeight)),
          process_({"gst-launch-1.0", "-q", "pipewiresrc",
                    std::string("target-object=") + kDeviceUniqueID, "always-copy=true",
                    "num-buffers=" + std::to_string(buffers), "!",
                    std::string("video/x-raw,format=") + platform::OutputPixels::name(format) +
                        ",width=1280,height=720",
                    "!", "queue", "max-size-buffers=0", "max-size-bytes=0", "max-size-time=0", "!",
                    "filesink", "buffer-mode=unbuffered", "location=" + file.string()}) {}

    [[nodiscard]] bool started() const { return process_.started(); }
    bool exited(int* status) { return process_.exited(status); }

    // Classifies every frame completed since the last call; the frames so far.
    const std::vector<Frame>& poll() {
        std::error_code ec;
        const auto size = fs::file_size(file_, ec);
        if (ec) {
            return frames_;
        }
        const std::size_t complete = size / frameBytes_;
        if (complete > frames_.size()) {
            const std::size_t first = frames_.size();
            std::ifstream in(file_, std::ios::binary);
            std::vector<std::uint8_t> bytes(frameBytes_);
            in.seekg(std::streamoff(first * frameBytes_));
            while (frames_.size() < complete &&
                   in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(frameBytes_))) {
                frames_.push_back(classify(receivedAsBGRA(format_, bytes.data()).data()));
            }
            release(first, frames_.size());
        }
        return frames_;
    }

    [[nodiscard]] std::uintmax_t fileSize() const {
        std::error_code ec;
        const auto size = fs::file_size(file_, ec);
        return ec ? 0 : size;
    }

private:
    // Gives the disk space of frames [from, to) back: they are classified, and a long run would
    // otherwise keep gigabytes. The file keeps its size, so the client's writes land where they
    // did.
    void release(std::size_t from, std::size_t to) const {
        const int fd = ::open(file_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            return;
        }
        ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(from * frameBytes_),
                    off_t((to - from) * frameBytes_));
        ::close(fd);
    }

    fs::path file_;
    platform::OutputFormat format_;
    std::size_t frameBytes_;
    Process process_;
    std::vector<Frame> frames_;
};

std::size_t countFrom(const std::vector<Frame>& frames, std::size_t from, Shows shows) {
    return std::size_t(std::count_if(frames.begin() + std::ptrdiff_t(from), frames.end(),
                                     [&](const Frame& f) { return f.shows == shows; }));
}

void postState(const SharedState& state) {
    state.write();
    DarwinNotifier::post(DarwinNotifier::stateChangedNotification());
}

// The test camera, the daemon on the empty sandbox container and its node in the graph. Skips
// (or fails in CI) when part of the graph or a tool is missing.
class CameraDaemonEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        VELMORA_REQUIRE_PIPEWIRE("velmora-tests-probe");
        VELMORA_REQUIRE_GST_LAUNCH();
        ASSERT_FALSE(daemonPath().empty()) << "VELMORA_CAMERAEXT is not set";
        ASSERT_EQ(::access(daemonPath().c_str(), X_OK), 0) << daemonPath();
        ASSERT_FALSE(fs::exists(AppGroup::stateFile())) << "the container is not empty";

        cameraName_ = "velmora-e2e-camera-" + std::to_string(::getpid());
        camera_.emplace(std::vector<std::string>{test::testCameraProgram(), "--name", cameraName_,
                                                 "--size", "1280x720"});
        ASSERT_TRUE(camera_->started());
        ASSERT_TRUE(test::waitForNode(cameraName_))
            << "the test camera never showed up in the graph";

        daemon_.emplace(std::vector<std::string>{daemonPath()});
        ASSERT_TRUE(daemon_->started());
        ASSERT_TRUE(test::waitForNode(kDeviceUniqueID, "Velmora"))
            << "the daemon never published its camera";
    }

    void TearDown() override {
        if (daemon_ && daemon_->started()) {
            EXPECT_EQ(daemon_->stop(), 0) << "the daemon's exit status on SIGTERM";
        }
        daemon_.reset();
        camera_.reset();
    }

    // Polls client until done(frames) holds or the client ends; false when the deadline passed
    // first.
    template <typename Done>
    bool pollUntil(GstClient& client, Done done, std::chrono::milliseconds deadline = 30s) {
        return waitFor(
            [&] {
                int status = 0;
                const bool ended = client.exited(&status);
                if (done(client.poll())) {
                    return true;
                }
                if (ended) {
                    client.poll();
                    return done(client.poll());
                }
                return false;
            },
            deadline);
    }

    std::string cameraName_;
    std::optional<Process> camera_;
    std::optional<Process> daemon_;
};

// Whether the process has a library mapped whose file name starts with name.
bool mapsLibrary(pid_t pid, const std::string& name) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        const std::size_t slash = line.rfind('/');
        if (slash != std::string::npos && line.compare(slash + 1, name.size(), name) == 0) {
            return true;
        }
    }
    return false;
}

std::string infoVersion() {
    std::ifstream in(fs::path(daemonPath()).parent_path() / "Info.json");
    const auto info = nlohmann::json::parse(in, nullptr, false);
    if (!info.is_object() || !info.contains("CFBundleVersion") ||
        !info["CFBundleVersion"].is_string()) {
        return "";
    }
    return info["CFBundleVersion"].get<std::string>();
}

TEST_F(CameraDaemonEndToEnd, StreamsTheCameraLoopsAClipOnRequestAndComesBackToTheCamera) {
    // The heartbeat names the bundle's build.
    const std::string version = infoVersion();
    ASSERT_FALSE(version.empty()) << "Info.json has no CFBundleVersion";
    ASSERT_TRUE(waitFor([] { return ExtHeartbeat::lastBeat().has_value(); }, kGraphDeadline));
    EXPECT_EQ(ExtHeartbeat::lastBeat()->version, version);
    EXPECT_FALSE(ExtHeartbeat::isStreaming()) << "streaming before any client";

    // A first client: the camera's pictures, and the streaming flag while it reads.
    {
        constexpr int kBuffers = 150;
        GstClient client(test::sandbox() / "first-client.bgra", kBuffers);
        ASSERT_TRUE(client.started());
        bool sawStreaming = false;
        int status = -1;
        ASSERT_TRUE(waitFor(
            [&] {
                sawStreaming = sawStreaming || ExtHeartbeat::isStreaming();
                return client.exited(&status);
            },
            60s))
            << "gst-launch-1.0 hangs";
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(sawStreaming) << "ext.streaming never turned true while a client read";
        EXPECT_TRUE(waitFor([] { return !ExtHeartbeat::isStreaming(); }, kGraphDeadline))
            << "ext.streaming stays true after the client left";

        EXPECT_EQ(client.fileSize(), kFrameBytes * kBuffers) << "1280x720 BGRA frames, packed";
        const auto& frames = client.poll();
        ASSERT_EQ(frames.size(), std::size_t(kBuffers));
        const std::size_t camera = countFrom(frames, 0, Shows::Camera);
        std::cout << "first client: " << camera << " camera frames, "
                  << countFrom(frames, 0, Shows::NeutralFill) << " neutral fill, "
                  << countFrom(frames, 0, Shows::Other) << " other\n";
        // The camera may take a moment to start; from then on it is all the client sees.
        const auto firstCamera = std::find_if(
            frames.begin(), frames.end(), [](const Frame& f) { return f.shows == Shows::Camera; });
        ASSERT_NE(firstCamera, frames.end()) << "no frame shows the test camera";
        EXPECT_EQ(countFrom(frames, std::size_t(firstCamera - frames.begin()), Shows::Camera),
                  std::size_t(frames.end() - firstCamera))
            << "frames other than the camera's after the camera came up";
        EXPECT_GE(camera, std::size_t(kBuffers / 2));
    }

    // A clip in the store, as the main program leaves it (tagged BT.601, so that its pictures go
    // to the node as they are; the other runs use BT.709 clips, which are brought to BT.601).
    const std::string clipId = "7C0FFEE1-2B3C-4D5E-8F90-A1B2C3D4E5F6";
    const ClipMetadata clip{clipId, Date::now(),  kClipFrames / 30.0,
                            kWidth, kHeight,      std::string("End to end"),
                            false,  std::nullopt, std::nullopt};
    ASSERT_TRUE(test::writeBt601Clip(clip.movURL(), kClipFrames, kWidth, kHeight));
    ClipLibrary::save(clip);

    // A second client: camera, then the loop on request, then the camera again.
    GstClient client(test::sandbox() / "second-client.bgra", 2000);
    ASSERT_TRUE(client.started());
    ASSERT_TRUE(pollUntil(client, [](const std::vector<Frame>& frames) {
        return frames.size() >= 10 && countFrom(frames, frames.size() - 10, Shows::Camera) == 10;
    })) << "the second client never saw the camera";
    EXPECT_TRUE(ExtHeartbeat::isStreaming());
    // Passing a raw camera through needs no decoder: FFmpeg's codecs load with the first movie.
    EXPECT_TRUE(mapsLibrary(daemon_->pid(), "libavutil.so"));
    EXPECT_FALSE(mapsLibrary(daemon_->pid(), "libavcodec.so")) << "decoders loaded for a camera";
    EXPECT_FALSE(mapsLibrary(daemon_->pid(), "libavformat.so"));

    const std::size_t beforeLoop = client.poll().size();
    const auto posted = std::chrono::steady_clock::now();
    postState(SharedState{SharedState::Mode::Loop, clipId, std::nullopt, false, std::nullopt});
    ASSERT_TRUE(pollUntil(client, [&](const std::vector<Frame>& frames) {
        return countFrom(frames, beforeLoop, Shows::ClipFrame) >= 3 * kClipFrames / 2;
    })) << "the loop never played";
    EXPECT_TRUE(mapsLibrary(daemon_->pid(), "libavformat.so"));
    const auto& looped = client.poll();
    std::size_t firstLoop = beforeLoop;
    while (looped[firstLoop].shows != Shows::ClipFrame) {
        ++firstLoop;
    }
    // The switch is timed by the daemon's own clock: the frames it sent between the post and the
    // first loop frame, at 30 a second. The wall time, taken when this process classifies the
    // frame, also counts the client's queue and our polling, which a loaded machine stretches.
    const std::size_t framesBetween = firstLoop - beforeLoop;
    const auto latency = std::chrono::duration<double, std::milli>(looped[firstLoop].seen - posted);
    std::cout << "first loop frame " << latency.count() << " ms after the post (" << framesBetween
              << " frames between, " << countFrom(looped, beforeLoop, Shows::NeutralFill)
              << " of them the neutral fill), starting at index " << looped[firstLoop].index
              << "\n";
    RecordProperty("LoopSwitchMilliseconds", std::to_string(latency.count()));
    RecordProperty("LoopSwitchFrames", std::to_string(framesBetween));
    // Until then the camera stays on screen: never the neutral fill while the clip gets ready.
    for (std::size_t i = beforeLoop; i < firstLoop; ++i) {
        EXPECT_EQ(looped[i].shows, Shows::Camera)
            << "frame " << i << " during the switch to the loop shows "
            << describe(looped[i].shows);
    }
    // The first movie also loads the movie libraries, which a busy machine takes over a second
    // for (the camera stays on screen meanwhile).
    EXPECT_LE(framesBetween, std::size_t(3 * kFramesPerSecond))
        << "the loop must show within three seconds of the daemon's frames";

    // From the first loop frame on, every frame is the next one of the loop. Two hitches are
    // tolerated when rare: a repeated frame (the frame clock ran ahead of the clip) and a single
    // skipped frame (a tick lost on a saturated machine, by the daemon or by the client). Any
    // other step (back, or further ahead) is a fault. A burst of hitches on a machine that was
    // busy elsewhere for a moment is told from a loop that stutters by a second look: the loop
    // stutters when the next stretch of the same length has too many as well.
    struct Hitches {
        int repeats = 0;
        int skips = 0;
    };
    const auto hitchesIn = [&client](std::size_t from, std::size_t to) {
        const std::vector<Frame> frames = client.poll();
        Hitches hitches;
        for (std::size_t i = from + 1; i < to; ++i) {
            EXPECT_EQ(frames[i].shows, Shows::ClipFrame) << "frame " << i << " left the loop";
            const int step = (frames[i].index - frames[i - 1].index + kClipFrames) % kClipFrames;
            if (step == 0) {
                ++hitches.repeats;
            } else if (step == 2) {
                ++hitches.skips;
            } else {
                EXPECT_EQ(step, 1) << "frame " << i << ": index " << frames[i - 1].index << " then "
                                   << frames[i].index;
            }
        }
        std::cout << to - from - 1 << " steps of the loop, " << hitches.repeats << " repeated, "
                  << hitches.skips << " skipped\n";
        return hitches;
    };
    std::size_t stretchEnd = looped.size();
    const std::size_t stretch = stretchEnd - firstLoop;
    const auto tolerated = [&](const Hitches& hitches) {
        return hitches.repeats + hitches.skips <= int(stretch / 30);
    };
    Hitches hitches = hitchesIn(firstLoop, stretchEnd);
    RecordProperty("LoopRepeatedFrames", hitches.repeats);
    RecordProperty("LoopSkippedFrames", hitches.skips);
    if (!tolerated(hitches)) {
        const std::size_t from = stretchEnd - 1;
        ASSERT_TRUE(pollUntil(client, [&](const std::vector<Frame>& frames) {
            return frames.size() >= from + 1 + stretch;
        })) << "the loop stopped";
        stretchEnd = from + 1 + stretch;
        hitches = hitchesIn(from, stretchEnd);
    }
    EXPECT_TRUE(tolerated(hitches)) << "the loop stutters: " << hitches.repeats << " repeated and "
                                    << hitches.skips << " skipped of " << stretch << " frames";

    const std::size_t beforeCamera = client.poll().size();
    postState(SharedState{SharedState::Mode::Passthrough, std::nullopt, std::nullopt, false,
                          std::nullopt});
    ASSERT_TRUE(pollUntil(client, [&](const std::vector<Frame>& frames) {
        return frames.size() >= beforeCamera + 10 &&
               countFrom(frames, frames.size() - 10, Shows::Camera) == 10;
    })) << "the camera never came back";
    const auto& back = client.poll();
    for (std::size_t i = beforeCamera; i < back.size(); ++i) {
        EXPECT_NE(back[i].shows, Shows::Other) << "frame " << i << " during the switch back";
    }
    EXPECT_TRUE(daemon_->running());
}

TEST_F(CameraDaemonEndToEnd, BrokenStatesNeitherStopTheDaemonNorTheFrames) {
    GstClient client(test::sandbox() / "client.bgra", 3000);
    ASSERT_TRUE(client.started());
    ASSERT_TRUE(pollUntil(client, [](const std::vector<Frame>& frames) {
        return frames.size() >= 10 && countFrom(frames, frames.size() - 10, Shows::Camera) == 10;
    })) << "the client never saw the camera";

    const auto keepsSending = [&](const std::string& what) {
        const std::size_t before = client.poll().size();
        EXPECT_TRUE(pollUntil(
            client, [&](const std::vector<Frame>& frames) { return frames.size() >= before + 30; }))
            << "the frames stopped after " << what;
        EXPECT_TRUE(daemon_->running()) << "the daemon ended after " << what;
    };

    const fs::path stateFile = AppGroup::stateFile();
    for (const std::string& bytes :
         {std::string("{\"mode\":"), std::string("{\"mode\":5}"), std::string("\xff\xfe\x00", 3)}) {
        {
            std::ofstream out(stateFile, std::ios::binary | std::ios::trunc);
            out << bytes;
        }
        DarwinNotifier::post(DarwinNotifier::stateChangedNotification());
        keepsSending("an unreadable state file");
    }
    for (const std::string& id : {std::string("0BADC0DE-0000-4000-8000-000000000000"),
                                  std::string("../../x"), std::string(".."), std::string("")}) {
        postState(SharedState{SharedState::Mode::Loop, id, std::nullopt, false, std::nullopt});
        keepsSending("a loop of clip id \"" + id + "\"");
    }
    // A clip record whose movie is not a movie.
    const ClipMetadata broken{"5EED0000-1111-4222-8333-444455556666",
                              Date::now(),
                              3.0,
                              kWidth,
                              kHeight,
                              std::nullopt,
                              false,
                              std::nullopt,
                              std::nullopt};
    ASSERT_TRUE(test::writeNonMovieFile(broken.movURL()));
    ClipLibrary::save(broken);
    postState(SharedState{SharedState::Mode::Loop, broken.id, std::nullopt, false, std::nullopt});
    keepsSending("a loop of a clip that is no movie");

    // Still in charge: the camera comes back on request.
    const std::size_t before = client.poll().size();
    postState(SharedState{SharedState::Mode::Passthrough, std::nullopt, std::nullopt, false,
                          std::nullopt});
    EXPECT_TRUE(pollUntil(client, [&](const std::vector<Frame>& frames) {
        return frames.size() >= before + 10 &&
               countFrom(frames, frames.size() - 10, Shows::Camera) == 10;
    })) << "the camera never came back";
    // Whatever it showed meanwhile was the camera, a clip frame or the neutral fill: never a
    // damaged picture.
    const auto& frames = client.poll();
    EXPECT_EQ(countFrom(frames, 0, Shows::Other), 0u);
}

TEST_F(CameraDaemonEndToEnd, SecondDaemonLeavesAtOnceAndTheFirstKeepsServing) {
    GstClient client(test::sandbox() / "client.bgra", 3000);
    ASSERT_TRUE(client.started());
    ASSERT_TRUE(pollUntil(client, [](const std::vector<Frame>& frames) {
        return frames.size() >= 10 && countFrom(frames, frames.size() - 10, Shows::Camera) == 10;
    })) << "the client never saw the camera";

    Process second({daemonPath()});
    ASSERT_TRUE(second.started());
    int status = -1;
    ASSERT_TRUE(test::waitForExit(second, &status, 5s)) << "the second daemon keeps running";
    EXPECT_EQ(status, 0);

    const std::size_t before = client.poll().size();
    EXPECT_TRUE(pollUntil(client, [&](const std::vector<Frame>& frames) {
        return frames.size() >= before + 30;
    })) << "the first daemon stopped serving";
    // One reading: two polls in one expression may see different lengths, in either order.
    const std::vector<Frame> frames = client.poll();
    EXPECT_EQ(countFrom(frames, before, Shows::Camera), frames.size() - before);
    EXPECT_TRUE(daemon_->running());
    EXPECT_TRUE(test::graphHasNode(kDeviceUniqueID, "Velmora"));
}

// PipeWire restarting under the daemon (an upgrade, a crash, "systemctl --user restart pipewire")
// takes the virtual camera and every client with it. Once the session is back, a client reads the
// camera again within 5 s, in passthrough and in a loop.
TEST_F(CameraDaemonEndToEnd, CameraComesBackAfterPipeWireRestarts) {
    VELMORA_REQUIRE_OR_SKIP(test::sessionRestartable(),
                            "the session's PipeWire cannot be restarted",
                            "not run under scripts/with-pipewire.sh");
    const std::string clipId = "0C1A2B3C-4D5E-4F60-8172-8394A5B6C7D8";
    const ClipMetadata clip{clipId, Date::now(),  kClipFrames / 30.0,
                            kWidth, kHeight,      std::string("Restart"),
                            false,  std::nullopt, std::nullopt};
    ASSERT_TRUE(test::writeIndexedClip(clip.movURL(), kClipFrames, kWidth, kHeight, true));
    ClipLibrary::save(clip);

    const struct {
        const char* name;
        SharedState state;
        Shows shows;
    } phases[] = {
        {"passthrough",
         {SharedState::Mode::Passthrough, std::nullopt, std::nullopt, false, std::nullopt},
         Shows::Camera},
        {"loop",
         {SharedState::Mode::Loop, clipId, std::nullopt, false, std::nullopt},
         Shows::ClipFrame},
    };
    int round = 0;
    for (const auto& phase : phases) {
        SCOPED_TRACE(phase.name);
        const auto showing = [&](const std::vector<Frame>& frames) {
            return frames.size() >= 10 && countFrom(frames, frames.size() - 10, phase.shows) == 10;
        };
        postState(phase.state);
        {
            GstClient client(test::sandbox() / ("before-" + std::to_string(round) + ".bgra"), 3000);
            ASSERT_TRUE(client.started());
            ASSERT_TRUE(pollUntil(client, showing)) << "the client never saw the picture";

            ASSERT_TRUE(test::restartSession()) << "PipeWire or WirePlumber did not come back";
        }
        // The test camera lost the graph too; a real camera comes back with the session manager,
        // ours is started again.
        camera_.reset();
        camera_.emplace(std::vector<std::string>{test::testCameraProgram(), "--name", cameraName_,
                                                 "--size", "1280x720"});
        ASSERT_TRUE(test::waitForNode(cameraName_)) << "the test camera did not come back";

        const auto back = std::chrono::steady_clock::now();
        const auto left = [&] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                back + 5s - std::chrono::steady_clock::now());
        };
        ASSERT_TRUE(test::waitForNode(kDeviceUniqueID, "Velmora", left()))
            << "the virtual camera was not published again within 5 s";
        GstClient again(test::sandbox() / ("after-" + std::to_string(round) + ".bgra"), 3000);
        ASSERT_TRUE(again.started());
        EXPECT_TRUE(pollUntil(again, showing, left()))
            << "no client could read the camera within 5 s of the restart";
        const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - back);
        std::cout << phase.name << ": read again " << took.count() << " s after the restart\n";
        EXPECT_TRUE(daemon_->running());
        ++round;
    }
}

// PipeWire on its way out still takes connections for a moment, though it answers none: the
// daemon publishes its camera again on such a connection, which then breaks as well. That counts as
// a loss like any other: once PipeWire answers again, the camera is back in the graph within 5 s
// and clients read it, in passthrough and in a loop, and the daemon still runs.
TEST_F(CameraDaemonEndToEnd, CameraPublishedAgainWhilePipeWireGoesComesBackWithIt) {
    // The daemon reaches PipeWire through a relay that plays the daemon going away.
    test::PipeWireRelay relay(test::sandbox() / "pipewire-relay", test::sessionSocket());
    ASSERT_TRUE(relay.listening());
    ASSERT_EQ(daemon_->stop(), 0);
    const fs::path log = test::sandbox() / "daemon.log";
    daemon_.emplace(std::vector<std::string>{daemonPath()}, Process::Ending::Kill,
                    Process::Launch{{"PIPEWIRE_REMOTE=" + relay.path().string()}, log.string()});
    ASSERT_TRUE(daemon_->started());
    ASSERT_TRUE(test::waitForNode(kDeviceUniqueID, "Velmora")) << "not published through the relay";
    const auto daemonLog = [&] {
        std::ifstream in(log);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    const auto publishedAgain = [&] {
        const std::string text = daemonLog();
        int count = 0;
        for (auto at = text.find("camera published again"); at != std::string::npos;
             at = text.find("camera published again", at + 1)) {
            ++count;
        }
        return count;
    };

    const std::string clipId = "1D2E3F40-5162-4738-895A-6B7C8D9EAFB0";
    const ClipMetadata clip{clipId, Date::now(),  kClipFrames / 30.0,
                            kWidth, kHeight,      std::string("Relay"),
                            false,  std::nullopt, std::nullopt};
    ASSERT_TRUE(test::writeIndexedClip(clip.movURL(), kClipFrames, kWidth, kHeight, true));
    ClipLibrary::save(clip);
    const struct {
        const char* name;
        SharedState state;
        Shows shows;
    } phases[] = {
        {"passthrough",
         {SharedState::Mode::Passthrough, std::nullopt, std::nullopt, false, std::nullopt},
         Shows::Camera},
        {"loop",
         {SharedState::Mode::Loop, clipId, std::nullopt, false, std::nullopt},
         Shows::ClipFrame},
    };
    int round = 0;
    for (const auto& phase : phases) {
        SCOPED_TRACE(phase.name);
        const auto showing = [&](const std::vector<Frame>& frames) {
            return frames.size() >= 10 && countFrom(frames, frames.size() - 10, phase.shows) == 10;
        };
        postState(phase.state);
        {
            GstClient client(test::sandbox() / ("held-" + std::to_string(round) + ".bgra"), 3000);
            ASSERT_TRUE(client.started());
            ASSERT_TRUE(pollUntil(client, showing)) << "the client never saw the picture";

            const int before = publishedAgain();
            relay.cutAndHold();
            ASSERT_TRUE(waitFor([&] { return publishedAgain() > before; }, kGraphDeadline))
                << "the daemon did not publish its camera again while PipeWire went";
            EXPECT_GT(relay.held(), 0);
            relay.release();
        }
        const auto back = std::chrono::steady_clock::now();
        ASSERT_TRUE(test::waitForNode(kDeviceUniqueID, "Velmora", 5s))
            << "the virtual camera was not published again within 5 s; the daemon's log:\n"
            << daemonLog();
        // What it shows then follows as soon as the daemon's camera system is back too (given
        // time: on a loaded machine that takes a few seconds more).
        GstClient again(test::sandbox() / ("released-" + std::to_string(round) + ".bgra"), 3000);
        ASSERT_TRUE(again.started());
        EXPECT_TRUE(pollUntil(again, showing, kGraphDeadline))
            << "no client could read the camera after PipeWire answered again; "
            << again.poll().size() << " frames read; the daemon's log:\n"
            << daemonLog();
        const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - back);
        std::cout << phase.name << ": read again " << took.count()
                  << " s after PipeWire answered again\n";
        EXPECT_TRUE(daemon_->running());
        ++round;
    }
}

// A FIFO, a link to /dev/zero, a deeply nested and a huge file, as the state file and as the clip
// record, each leave the daemon serving and following the next good state.
TEST_F(CameraDaemonEndToEnd, HostileSharedFilesLeaveItServingAndFollowingTheNextGoodState) {
    const std::string clipId = "0E0E0E0E-1111-4222-8333-444455556666";
    ClipMetadata clip{clipId,       Date::now(), kClipFrames / 30.0, kWidth,      kHeight,
                      std::nullopt, false,       std::nullopt,       std::nullopt};
    ASSERT_TRUE(test::writeIndexedClip(clip.movURL(), kClipFrames, kWidth, kHeight, true));
    const std::string recordFields = clip.encode().substr(1, clip.encode().size() - 2);
    const std::string loopFields = R"("mode":"loop","activeClipId":")" + clipId + "\"";

    GstClient client(test::sandbox() / "client.bgra", 6000);
    ASSERT_TRUE(client.started());
    ASSERT_TRUE(pollUntil(client, [](const std::vector<Frame>& frames) {
        return frames.size() >= 10 && countFrom(frames, frames.size() - 10, Shows::Camera) == 10;
    })) << "the client never saw the camera";

    std::int64_t revision = 0;
    const auto shows = [&](Shows what, const std::string& after) {
        const std::size_t before = client.poll().size();
        EXPECT_TRUE(pollUntil(client,
                              [&](const std::vector<Frame>& frames) {
                                  return frames.size() >= before + 10 &&
                                         countFrom(frames, frames.size() - 10, what) == 10;
                              }))
            << (what == Shows::Camera ? "no camera" : "no loop") << " after " << after;
    };
    for (const bool inRecord : {false, true}) {
        for (const test::Hostile shape : test::kHostileShapes) {
            const std::string what = std::string(inRecord ? "a clip record: " : "state.json: ") +
                                     test::hostileName(shape);
            SCOPED_TRACE(what);
            if (inRecord) {
                ASSERT_TRUE(test::makeHostile(clip.metadataURL(), shape, recordFields));
                postState(
                    SharedState{SharedState::Mode::Loop, clipId, std::nullopt, false, ++revision});
            } else {
                ClipLibrary::save(clip);
                ASSERT_TRUE(test::makeHostile(AppGroup::stateFile(), shape, loopFields));
                DarwinNotifier::post(DarwinNotifier::stateChangedNotification());
            }
            // Serving on at the frame clock's pace: 30 frames.
            const std::size_t before = client.poll().size();
            const auto start = std::chrono::steady_clock::now();
            ASSERT_TRUE(pollUntil(
                client,
                [&](const std::vector<Frame>& frames) { return frames.size() >= before + 30; },
                10s))
                << "the frames stopped";
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::cout << what << ": 30 frames in " << seconds << " s\n";
            EXPECT_TRUE(daemon_->running());

            // The next good state is followed (the next round's hostile file then reads as the
            // live state, which the camera shows).
            ClipLibrary::save(clip);
            postState(
                SharedState{SharedState::Mode::Loop, clipId, std::nullopt, false, ++revision});
            shows(Shows::ClipFrame, "the next good loop state");
        }
    }
    postState(SharedState{SharedState::Mode::Passthrough, std::nullopt, std::nullopt, false,
                          std::nullopt});
    shows(Shows::Camera, "the last good live state");
    EXPECT_EQ(countFrom(client.poll(), 0, Shows::Other), 0u);
}

// Removing the notification folder (a clean-up, a broken program) does not leave the daemon deaf.
TEST_F(CameraDaemonEndToEnd, FollowsTheStateAfterTheNotificationFolderWasRemovedAndRecreated) {
    const std::string clipId = "0F0F0F0F-1111-4222-8333-444455556666";
    const ClipMetadata clip{clipId,       Date::now(), kClipFrames / 30.0, kWidth,      kHeight,
                            std::nullopt, false,       std::nullopt,       std::nullopt};
    ASSERT_TRUE(test::writeIndexedClip(clip.movURL(), kClipFrames, kWidth, kHeight, true));
    ClipLibrary::save(clip);
    GstClient client(test::sandbox() / "client.bgra", 3000);
    ASSERT_TRUE(client.started());
    ASSERT_TRUE(pollUntil(client, [](const std::vector<Frame>& frames) {
        return frames.size() >= 10 && countFrom(frames, frames.size() - 10, Shows::Camera) == 10;
    })) << "the client never saw the camera";

    const fs::path notify = AppGroup::containerURL() / ".notify";
    ASSERT_TRUE(fs::is_directory(notify));
    fs::remove_all(notify);
    fs::create_directories(notify);
    const std::size_t before = client.poll().size();
    postState(SharedState{SharedState::Mode::Loop, clipId, std::nullopt, false, std::nullopt});
    EXPECT_TRUE(pollUntil(client, [&](const std::vector<Frame>& frames) {
        return frames.size() >= before + 10 &&
               countFrom(frames, frames.size() - 10, Shows::ClipFrame) == 10;
    })) << "the state change after the folder came back was never followed";
    EXPECT_TRUE(daemon_->running());
}

// Call applications and GStreamer clients ask for a YUV format or BGRA; each gets the camera (a
// BGRx and a YUY2 camera, passed through) and the loop, in the format it asked for.
TEST_F(CameraDaemonEndToEnd, EachFormatAClientAsksForGetsTheCameraAndTheLoop) {
    using platform::OutputFormat;
    constexpr OutputFormat kFormats[] = {OutputFormat::I420, OutputFormat::NV12, OutputFormat::YUY2,
                                         OutputFormat::BGRA};
    constexpr int kBuffers = 75;
    int round = 0;
    // Sequential clients: each starts the stream afresh and negotiates its own format. Until the
    // camera (or the clip) is up a client may see the neutral fill or the other source; its last
    // 30 frames are all the one asked for, and no frame is ever a damaged picture.
    const auto check = [&](OutputFormat format, Shows shows) {
        SCOPED_TRACE(platform::OutputPixels::name(format));
        GstClient client(test::sandbox() / ("formats-" + std::to_string(round++) + ".raw"),
                         kBuffers, format);
        ASSERT_TRUE(client.started());
        ASSERT_TRUE(pollUntil(client,
                              [&](const std::vector<Frame>& frames) {
                                  return frames.size() >= std::size_t(kBuffers);
                              }))
            << "the client got " << client.poll().size() << " frames";
        const std::vector<Frame> frames = client.poll();
        EXPECT_EQ(countFrom(frames, 0, Shows::Other), 0u);
        EXPECT_EQ(countFrom(frames, frames.size() - 30, shows), 30u);
        if (shows == Shows::ClipFrame) {
            for (std::size_t i = frames.size() - 29; i < frames.size(); ++i) {
                const int step =
                    (frames[i].index - frames[i - 1].index + kClipFrames) % kClipFrames;
                EXPECT_LE(step, 2) << "frame " << i << ": index " << frames[i - 1].index << " then "
                                   << frames[i].index;
            }
        }
    };

    for (const char* cameraFormat : {"bgrx", "yuy2"}) {
        SCOPED_TRACE(cameraFormat);
        const std::string name = cameraName_ + "-" + cameraFormat;
        test::TestCamera camera({"--name", name, "--size", "1280x720", "--format", cameraFormat});
        ASSERT_TRUE(camera.started());
        ASSERT_TRUE(test::waitForNode(name));
        postState(
            SharedState{SharedState::Mode::Passthrough, std::nullopt, name, false, std::nullopt});
        for (const OutputFormat format : kFormats) {
            check(format, Shows::Camera);
        }
    }

    const std::string clipId = "2B3C4D5E-6F70-4A81-92A3-B4C5D6E7F809";
    const ClipMetadata clip{clipId,       Date::now(), kClipFrames / 30.0, kWidth,      kHeight,
                            std::nullopt, false,       std::nullopt,       std::nullopt};
    ASSERT_TRUE(test::writeIndexedClip(clip.movURL(), kClipFrames, kWidth, kHeight, true));
    ClipLibrary::save(clip);
    postState(SharedState{SharedState::Mode::Loop, clipId, std::nullopt, false, std::nullopt});
    for (const OutputFormat format : kFormats) {
        check(format, Shows::ClipFrame);
    }
    EXPECT_TRUE(daemon_->running());
}

// Most USB webcams send MJPEG: a GStreamer camera of JPEG frames (its SMPTE bars) passed through
// reaches every client format in the colours GStreamer's own JPEG decoder gives the same frames,
// the YUV ones read as the BT.601 video levels the virtual camera declares.
TEST_F(CameraDaemonEndToEnd, AnMjpegCameraReachesEveryClientFormatInItsOwnColours) {
    const std::string name = cameraName_ + "-mjpeg";
    // The same bars, as one JPEG frame decoded by GStreamer, and as a camera of such frames.
    const auto bars = [](std::vector<std::string> args, const std::string& sourceOption,
                         const std::vector<std::string>& tail) {
        const std::vector<std::string> pipeline{"videotestsrc",
                                                "pattern=smpte",
                                                sourceOption,
                                                "!",
                                                "video/x-raw,width=1280,height=720,framerate=30/1",
                                                "!",
                                                "jpegenc",
                                                "!"};
        args.insert(args.end(), pipeline.begin(), pipeline.end());
        args.insert(args.end(), tail.begin(), tail.end());
        return args;
    };
    const fs::path referenceFile = test::sandbox() / "reference.bgra";
    Process reference(bars({"gst-launch-1.0", "-q"}, "num-buffers=1",
                           {"jpegdec", "!", "videoconvert", "!", "video/x-raw,format=BGRA", "!",
                            "filesink", "location=" + referenceFile.string()}));
    int status = -1;
    ASSERT_TRUE(test::waitForExit(reference, &status, 30s));
    ASSERT_EQ(status, 0);
    std::vector<std::uint8_t> want(kFrameBytes);
    {
        std::ifstream in(referenceFile, std::ios::binary);
        ASSERT_TRUE(in.read(reinterpret_cast<char*>(want.data()), std::streamsize(kFrameBytes)));
    }

    const std::vector<std::string> cameraArgs =
        bars({"gst-launch-1.0", "-q"}, "is-live=true",
             {"pipewiresink",
              "stream-properties=props,media.class=Video/Source,media.role=Camera,"
              "node.name=" +
                  name});
    Process camera(cameraArgs);
    ASSERT_TRUE(camera.started());
    ASSERT_TRUE(test::waitForNode(name));
    postState(SharedState{SharedState::Mode::Passthrough, std::nullopt, name, false, std::nullopt});

    // The seven bars of the upper two thirds, at their centres. Two JPEG decoders, the 8-bit
    // conversions on the way and the reading of the YUV formats each round a little.
    const auto differences = [&](const std::vector<std::uint8_t>& got) {
        std::string text;
        for (int bar = 0; bar < 7; ++bar) {
            const std::size_t at =
                (std::size_t(kHeight / 3) * kWidth + (2 * bar + 1) * kWidth / 14) * 4;
            for (int c = 0; c < 3; ++c) {
                if (std::abs(int(got[at + c]) - int(want[at + c])) > 6) {
                    text += " bar " + std::to_string(bar) + " (B, G, R) " +
                            std::to_string(got[at]) + ", " + std::to_string(got[at + 1]) + ", " +
                            std::to_string(got[at + 2]) + " instead of " +
                            std::to_string(want[at]) + ", " + std::to_string(want[at + 1]) + ", " +
                            std::to_string(want[at + 2]) + ";";
                    break;
                }
            }
        }
        return text;
    };
    using platform::OutputFormat;
    int round = 0;
    for (const OutputFormat format :
         {OutputFormat::BGRA, OutputFormat::I420, OutputFormat::NV12, OutputFormat::YUY2}) {
        SCOPED_TRACE(platform::OutputPixels::name(format));
        // The daemon shows the camera once it settled; the client's last frame is judged.
        constexpr int kBuffers = 90;
        const fs::path file = test::sandbox() / ("mjpeg-" + std::to_string(round++) + ".raw");
        GstClient client(file, kBuffers, format);
        ASSERT_TRUE(client.started());
        ASSERT_TRUE(waitFor([&] { return client.exited(&status); }, 60s));
        const std::size_t frameBytes = platform::OutputPixels::frameBytes(format, kWidth, kHeight);
        std::vector<std::uint8_t> last(frameBytes);
        std::ifstream in(file, std::ios::binary);
        in.seekg(std::streamoff((kBuffers - 1) * frameBytes));
        ASSERT_TRUE(in.read(reinterpret_cast<char*>(last.data()), std::streamsize(frameBytes)));
        EXPECT_EQ(differences(receivedAsBGRA(format, last.data())), "");
    }
    EXPECT_TRUE(daemon_->running());
}

// Going live after a loop starts the camera afresh (nobody needed it while the loop showed), and
// the switch waits until its picture has settled. It waits for that and nothing else, whatever
// format the client reads: the pictures the camera writes into the client's format are judged
// while the switch waits for them, so the daemon's frames from the post to the first camera frame
// stay far below the four seconds after which it would switch anyway.
TEST_F(CameraDaemonEndToEnd, GoingLiveAfterALoopWaitsOnlyForTheCameraToSettle) {
    const std::string clipId = "3C4D5E6F-7081-4A92-A3B4-C5D6E7F8091A";
    const ClipMetadata clip{clipId,       Date::now(), kClipFrames / 30.0, kWidth,      kHeight,
                            std::nullopt, false,       std::nullopt,       std::nullopt};
    ASSERT_TRUE(test::writeIndexedClip(clip.movURL(), kClipFrames, kWidth, kHeight, true));
    ClipLibrary::save(clip);
    const auto lastTen = [](Shows what) {
        return [what](const std::vector<Frame>& frames) {
            return frames.size() >= 10 && countFrom(frames, frames.size() - 10, what) == 10;
        };
    };
    constexpr int kRounds = 3;
    // The camera's start and its eleven frames to settle, with room for a loaded machine; the
    // time-out would take 121 tries. Counted in the daemon's frames, which a busy machine makes
    // fewer of, never more.
    constexpr std::size_t kMostFrames = 75;
    int round = 0;
    for (const platform::OutputFormat format :
         {platform::OutputFormat::BGRA, platform::OutputFormat::I420}) {
        const char* name = platform::OutputPixels::name(format);
        SCOPED_TRACE(name);
        GstClient client(test::sandbox() / ("go-live-" + std::to_string(round++) + ".raw"), 5000,
                         format);
        ASSERT_TRUE(client.started());
        ASSERT_TRUE(pollUntil(client, lastTen(Shows::Camera))) << "the camera never showed";
        std::vector<std::size_t> waits;
        for (int i = 0; i < kRounds; ++i) {
            // As the program posts them: its camera, and its panel closed.
            postState(SharedState{SharedState::Mode::Loop, clipId, cameraName_, false, 1});
            ASSERT_TRUE(pollUntil(client, lastTen(Shows::ClipFrame))) << "the loop never played";
            // The loop plays on for a moment, the camera stopped.
            const std::size_t loopedOn = client.poll().size() + 15;
            ASSERT_TRUE(pollUntil(client, [&](const std::vector<Frame>& frames) {
                return frames.size() >= loopedOn;
            }));
            const std::size_t posted = client.poll().size();
            postState(SharedState{SharedState::Mode::Passthrough, std::nullopt, cameraName_, false,
                                  std::nullopt});
            ASSERT_TRUE(pollUntil(client, lastTen(Shows::Camera))) << "the camera never came back";
            const auto& frames = client.poll();
            std::size_t first = posted;
            while (frames[first].shows != Shows::Camera) {
                ++first;
            }
            waits.push_back(first - posted);
        }
        std::sort(waits.begin(), waits.end());
        const std::size_t median = waits[waits.size() / 2];
        std::cout << name << " reader: back to live after " << waits.front() << ", " << median
                  << " (median) and " << waits.back() << " frames\n";
        RecordProperty(std::string("GoLiveMedianFrames") + name, std::to_string(median));
        EXPECT_LE(median, kMostFrames) << "frames from the post to the first camera frame";
    }
    EXPECT_TRUE(daemon_->running());
}

// Call applications open short streams (a camera picker's preview) while another client watches
// (a meeting, the tray program's viewers mirror): a client that connects gets the current picture
// from its first frame, never the neutral fill or the loop that was shown before the switch to
// live.
TEST_F(CameraDaemonEndToEnd, AClientThatJoinsGetsTheCurrentPictureFromItsFirstFrame) {
    const std::string clipId = "1A2B3C4D-5E6F-4A70-8192-A3B4C5D6E7F8";
    const ClipMetadata clip{clipId,       Date::now(), kClipFrames / 30.0, kWidth,      kHeight,
                            std::nullopt, false,       std::nullopt,       std::nullopt};
    ASSERT_TRUE(test::writeIndexedClip(clip.movURL(), kClipFrames, kWidth, kHeight, true));
    ClipLibrary::save(clip);
    postState(SharedState{SharedState::Mode::Loop, clipId, std::nullopt, false, std::nullopt});

    // The watcher: the tray program's viewers mirror, reading the camera as a meeting does.
    platform::VirtualCameraSystem viewers("velmora-e2e-viewers");
    ASSERT_TRUE(waitFor([&] { return viewers.preferredDevice().has_value(); }, kGraphDeadline));
    platform::SerialQueue viewerQueue("velmora-e2e-viewer");
    std::atomic<int> watched{0};
    auto viewer = viewers.makeSession();
    viewer->setFrameHandler(viewerQueue, [&](const platform::ImageView&) { ++watched; });
    viewer->setCapturedFrameHandler(
        [&](std::shared_ptr<const platform::CapturedFrame>) { ++watched; });
    std::string error;
    ASSERT_TRUE(viewer->setInput(*viewers.preferredDevice(), &error)) << error;
    viewer->startRunning();
    ASSERT_TRUE(waitFor([&] { return watched.load() >= 30; }, kGraphDeadline))
        << "the viewer got no frames";

    const auto lastTen = [](Shows what) {
        return [what](const std::vector<Frame>& frames) {
            return frames.size() >= 10 && countFrom(frames, frames.size() - 10, what) == 10;
        };
    };
    // The camera's port carries one format at a time, the one its first client took (the viewer
    // takes the first offered); later clients join in it.
    constexpr platform::OutputFormat kShared = platform::OutputFormat::I420;
    {
        GstClient probe(test::sandbox() / "probe-loop.i420", 30, kShared);
        ASSERT_TRUE(pollUntil(probe, lastTen(Shows::ClipFrame))) << "the loop never played";
    }
    postState(SharedState{SharedState::Mode::Passthrough, std::nullopt, std::nullopt, false,
                          std::nullopt});
    {
        GstClient probe(test::sandbox() / "probe-live.i420", 90, kShared);
        ASSERT_TRUE(pollUntil(probe, lastTen(Shows::Camera))) << "the camera never came back";
    }
    // Long after the switch, as a call application opens its picker.
    const int before = watched.load();
    ASSERT_TRUE(waitFor([&] { return watched.load() >= before + 90; }, kGraphDeadline));

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        GstClient joining(test::sandbox() / ("joining-" + std::to_string(round) + ".i420"), 10,
                          kShared);
        ASSERT_TRUE(joining.started());
        ASSERT_TRUE(pollUntil(joining, [](const std::vector<Frame>& frames) {
            return frames.size() >= 10;
        })) << "the joining client got no frames";
        const auto& frames = joining.poll();
        for (std::size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].shows, Shows::Camera)
                << "frame " << i << " of the joining client shows " << describe(frames[i].shows);
        }
    }
    // A viewer of our own joining: its first frames, as it hands them on.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("viewer " + std::to_string(round));
        std::mutex mutex;
        std::vector<Frame> frames;
        const auto keep = [&](const platform::ImageView& view) {
            std::vector<std::uint8_t> bgra(kFrameBytes);
            if (view.width != kWidth || view.height != kHeight ||
                !platform::CameraPixels::toBGRA(view, bgra.data(), kWidth * 4)) {
                return;
            }
            std::lock_guard lock(mutex);
            if (frames.size() < 10) {
                frames.push_back(classify(bgra.data()));
            }
        };
        auto joining = viewers.makeSession();
        joining->setFrameHandler(viewerQueue, keep);
        joining->setCapturedFrameHandler(
            [&](std::shared_ptr<const platform::CapturedFrame> frame) { frame->read(keep); });
        ASSERT_TRUE(joining->setInput(*viewers.preferredDevice(), &error)) << error;
        joining->startRunning();
        ASSERT_TRUE(waitFor(
            [&] {
                std::lock_guard lock(mutex);
                return frames.size() >= 10;
            },
            kGraphDeadline));
        joining->stopRunning();
        viewerQueue.sync([] {});
        for (std::size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].shows, Shows::Camera)
                << "frame " << i << " of the joining viewer shows " << describe(frames[i].shows);
        }
    }
    viewer->stopRunning();
    EXPECT_TRUE(daemon_->running());
}

}  // namespace
}  // namespace velmora::cameraext
