#include "platform/pipewire/PipeWireCameraSystem.h"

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
#include <functional>
#include <iterator>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "platform/PixelBuffer.h"
#include "platform/SerialQueue.h"
#include "platform/StrictTimer.h"
#include "platform/pipewire/PipeWireCaptureSession.h"
#include "platform/pipewire/PipeWireConnection.h"
#include "platform/pipewire/VideoSourceNode.h"
#include "tests/pipewire/ThreadAllocations.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PipeWireTestSupport.h"
#include "tests/support/VirtualClock.h"

namespace velmora::platform {
namespace {

using namespace std::chrono_literals;
using velmora::test::kGraphDeadline;
using velmora::test::Process;
using velmora::test::TestCamera;
using velmora::test::waitFor;

// A unique node.name per test process, so that leftovers of another run cannot be mistaken.
std::string uniqueName(const std::string& stem) {
    return stem + "-" + std::to_string(::getpid());
}

bool listed(CameraSystem& system, const std::string& uniqueID) {
    for (const auto& device : system.devices()) {
        if (device.uniqueID == uniqueID) {
            return true;
        }
    }
    return false;
}

// What a test camera frame shows, read back through a BGRA copy of the view.
struct PatternReading {
    int width = 0;
    int height = 0;
    bool black = false;    // the dark period
    bool pattern = false;  // bars and a moving bar as velmora-testcam draws them
    int barStart = -1;     // where the moving bar starts
    std::string mismatch;  // why it is neither
};

PatternReading readPattern(const ImageView& view, int tolerance) {
    PatternReading reading;
    reading.width = view.width;
    reading.height = view.height;
    const int w = view.width;
    const int h = view.height;
    std::vector<std::uint8_t> bgra(std::size_t(w) * std::size_t(h) * 4);
    SwsContext* sws = sws_getContext(w, h, AVPixelFormat(view.format), w, h, AV_PIX_FMT_BGRA,
                                     SWS_POINT, nullptr, nullptr, nullptr);
    if (sws == nullptr) {
        reading.mismatch = "unreadable format";
        return reading;
    }
    std::uint8_t* dst[4] = {bgra.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {w * 4, 0, 0, 0};
    sws_scale(sws, view.planes, view.strides, 0, h, dst, dstStride);
    sws_freeContext(sws);

    auto pixel = [&](int x, int y) { return bgra.data() + (std::size_t(y) * w + x) * 4; };
    auto near = [&](const std::uint8_t* p, int b, int g, int r) {
        return std::abs(p[0] - b) <= tolerance && std::abs(p[1] - g) <= tolerance &&
               std::abs(p[2] - r) <= tolerance;
    };

    reading.black = near(pixel(w / 2, h / 3), 0, 0, 0) && near(pixel(w / 4, h * 5 / 6), 0, 0, 0);
    if (reading.black) {
        return reading;
    }
    // B, G, R of the eight bars.
    static constexpr int kBars[8][3] = {{255, 255, 255}, {0, 255, 255},  {255, 255, 0},
                                        {0, 255, 0},     {255, 0, 255},  {0, 0, 255},
                                        {255, 0, 0},     {128, 128, 128}};
    for (int i = 0; i < 8; ++i) {
        const std::uint8_t* p = pixel((2 * i + 1) * w / 16, h / 3);
        if (!near(p, kBars[i][0], kBars[i][1], kBars[i][2])) {
            reading.mismatch = "bar " + std::to_string(i) + " is " + std::to_string(p[0]) + "," +
                               std::to_string(p[1]) + "," + std::to_string(p[2]);
            return reading;
        }
    }
    // The lower band: grey with one white run of w / 16 columns (possibly wrapped).
    const int y = h * 5 / 6;
    int white = 0;
    for (int x = 0; x < w; ++x) {
        const std::uint8_t* p = pixel(x, y);
        if (near(p, 255, 255, 255)) {
            ++white;
            if (!near(pixel((x + w - 1) % w, y), 255, 255, 255)) {
                reading.barStart = x;
            }
        } else if (!near(p, 0x60, 0x60, 0x60)) {
            reading.mismatch = "lower band at column " + std::to_string(x);
            return reading;
        }
    }
    if (std::abs(white - w / 16) > 2 || reading.barStart < 0) {
        reading.mismatch = "moving bar " + std::to_string(white) + " columns wide";
        return reading;
    }
    reading.pattern = true;
    return reading;
}

// Collects what a capture session delivers, from its frame queue.
struct FrameLog {
    void add(const PatternReading& reading) {
        std::lock_guard lock(mutex);
        readings.push_back(reading);
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return readings.size();
    }
    std::vector<PatternReading> snapshot() {
        std::lock_guard lock(mutex);
        return readings;
    }

    std::mutex mutex;
    std::vector<PatternReading> readings;
};

class CameraSystemTest : public testing::Test {
protected:
    void SetUp() override { VELMORA_REQUIRE_PIPEWIRE("velmora-tests"); }
};

TEST_F(CameraSystemTest, ListsRealCamerasButNeverOurVirtualCameraOrOurOwnNodes) {
    SerialQueue events("node-events");
    std::string error;
    // Published by this process: one with the virtual camera's name, one with another name.
    auto virtualCamera = VideoSourceNode::publish(
        {PipeWireCameraSystem::kVirtualCameraNodeName, "Velmora", 320, 240}, events, {}, &error);
    ASSERT_TRUE(virtualCamera) << error;
    const std::string ownName = uniqueName("velmora-own-node");
    auto ownNode = VideoSourceNode::publish({ownName, "Own", 320, 240}, events, {}, &error);
    ASSERT_TRUE(ownNode) << error;
    const std::string cameraName = uniqueName("velmora-listed-camera");
    TestCamera camera(
        {"--name", cameraName, "--description", "Listed Camera", "--size", "320x240"});
    ASSERT_TRUE(camera.started());

    ASSERT_TRUE(waitFor(
        [&] {
            const auto nodes = test::graphNodes();
            return nodes.count(PipeWireCameraSystem::kVirtualCameraNodeName) != 0 &&
                   nodes.count(ownName) != 0 && nodes.count(cameraName) != 0;
        },
        kGraphDeadline))
        << "the three nodes never showed up in the graph";

    PipeWireCameraSystem system("velmora-tests");
    EXPECT_EQ(system.authorization(), CameraAuthorization::Authorized);
    bool answer = false;
    system.requestAccess([&](bool granted) { answer = granted; });
    EXPECT_TRUE(answer);

    const auto devices = system.devices();
    EXPECT_NE(std::find(devices.begin(), devices.end(), CameraDevice{cameraName, "Listed Camera"}),
              devices.end());
    for (const auto& device : devices) {
        EXPECT_NE(device.uniqueID, PipeWireCameraSystem::kVirtualCameraNodeName);
        EXPECT_NE(device.uniqueID, ownName);
    }

    // A session only ever takes a camera the system lists, whatever is in the graph.
    auto session = system.makeSession();
    ASSERT_TRUE(session->setInput({cameraName, "Listed Camera"}, &error)) << error;
    for (const std::string& refused : {std::string(PipeWireCameraSystem::kVirtualCameraNodeName),
                                       ownName, std::string("no-such-camera")}) {
        error.clear();
        EXPECT_FALSE(session->setInput({refused, "x"}, &error)) << refused;
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(session->hasInput()) << "a refused input keeps the old one";
    }
}

TEST_F(CameraSystemTest, PreferredCameraIsTheSessionManagersDefaultVideoSource) {
    const std::string cameraName = uniqueName("velmora-preferred-camera");
    TestCamera camera({"--name", cameraName, "--size", "320x240"});
    ASSERT_TRUE(camera.started());
    PipeWireCameraSystem system("velmora-tests");
    // WirePlumber picks the only camera as the default once it has seen it.
    EXPECT_TRUE(waitFor(
        [&] {
            const auto preferred = system.preferredDevice();
            return preferred && preferred->uniqueID == cameraName;
        },
        kGraphDeadline));
}

struct CaptureCase {
    const char* format;
    int pixelFormat;  // what the session negotiates with the camera
    int tolerance;    // colour error the format's round trip may add
};

void PrintTo(const CaptureCase& c, std::ostream* os) {
    *os << c.format;
}

class CaptureTest : public CameraSystemTest, public testing::WithParamInterface<CaptureCase> {};

TEST_P(CaptureTest, DeliversTheCamerasPicturesAndRestartsAfterStop) {
    const CaptureCase& c = GetParam();
    const std::string cameraName = uniqueName(std::string("velmora-capture-") + c.format);
    TestCamera camera({"--name", cameraName, "--size", "640x360", "--format", c.format});
    ASSERT_TRUE(camera.started());
    PipeWireCameraSystem system("velmora-tests");
    ASSERT_TRUE(waitFor([&] { return listed(system, cameraName); }, kGraphDeadline));

    FrameLog log;
    SerialQueue frames("capture-frames");
    std::vector<std::string> errors;
    std::mutex errorsMutex;
    auto made = system.makeSession();
    auto* capture = dynamic_cast<PipeWireCaptureSession*>(made.get());
    ASSERT_NE(capture, nullptr);
    capture->setFrameHandler(
        frames, [&](const ImageView& view) { log.add(readPattern(view, c.tolerance)); });
    capture->setErrorHandler([&](const std::string& message) {
        std::lock_guard lock(errorsMutex);
        errors.push_back(message);
    });
    std::string error;
    ASSERT_TRUE(capture->setInput({cameraName, ""}, &error)) << error;
    capture->startRunning();
    EXPECT_TRUE(capture->isRunning());

    ASSERT_TRUE(waitFor([&] { return log.count() >= 15; }, kGraphDeadline));
    const auto format = capture->negotiatedFormat();
    ASSERT_TRUE(format.has_value());
    EXPECT_FALSE(format->mjpeg);
    EXPECT_EQ(format->pixelFormat, c.pixelFormat);
    std::set<int> barStarts;
    for (const auto& reading : log.snapshot()) {
        EXPECT_EQ(reading.width, 640);
        EXPECT_EQ(reading.height, 360);
        EXPECT_TRUE(reading.pattern) << reading.mismatch;
        barStarts.insert(reading.barStart);
    }
    EXPECT_GE(barStarts.size(), 5u) << "the bar should move from frame to frame";

    capture->stopRunning();
    EXPECT_FALSE(capture->isRunning());
    frames.sync([] {});
    const std::size_t before = log.count();
    capture->startRunning();
    EXPECT_TRUE(capture->isRunning());
    EXPECT_TRUE(waitFor([&] { return log.count() >= before + 10; }, kGraphDeadline));
    for (const auto& reading : log.snapshot()) {
        EXPECT_TRUE(reading.pattern) << reading.mismatch;
    }

    made.reset();
    std::lock_guard lock(errorsMutex);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// Raw frames come as shared copies in the session's own memory: a held one is never written again
// however many frames follow, even with a second reader of the same camera (for which the camera
// recycles its buffers at the end of each cycle), and it outlives its stream.
TEST_P(CaptureTest, SharedRawFramesAreNeverRewrittenWhileHeld) {
    const CaptureCase& c = GetParam();
    const std::string cameraName = uniqueName(std::string("velmora-shared-") + c.format);
    TestCamera camera({"--name", cameraName, "--size", "640x360", "--format", c.format});
    ASSERT_TRUE(camera.started());
    PipeWireCameraSystem system("velmora-tests");
    ASSERT_TRUE(waitFor([&] { return listed(system, cameraName); }, kGraphDeadline));

    // Every byte of the picture, rows only (never the padding after them).
    const auto checksum = [](const ImageView& view) {
        std::uint64_t hash = 1469598103934665603ull;
        const int rowBytes = view.width * (view.format == AV_PIX_FMT_YUYV422 ? 2 : 4);
        for (int y = 0; y < view.height; ++y) {
            const std::uint8_t* row = view.planes[0] + std::size_t(view.strides[0]) * y;
            for (int x = 0; x < rowBytes; ++x) {
                hash = (hash ^ row[x]) * 1099511628211ull;
            }
        }
        return hash;
    };
    struct Held {
        std::shared_ptr<const CapturedFrame> frame;
        std::uint64_t sum = 0;
    };
    FrameLog log;
    std::atomic<int> viewed{0};
    std::mutex heldMutex;
    std::vector<Held> held;  // the first three, kept to the end
    std::shared_ptr<const CapturedFrame> newest;
    SerialQueue frames("capture-frames");
    auto session = system.makeSession();
    session->setFrameHandler(frames, [&](const ImageView&) { ++viewed; });
    session->setCapturedFrameHandler([&](std::shared_ptr<const CapturedFrame> frame) {
        EXPECT_EQ(frame->width(), 640);
        EXPECT_EQ(frame->height(), 360);
        std::uint64_t sum = 0;
        frame->read([&](const ImageView& view) {
            log.add(readPattern(view, c.tolerance));
            sum = checksum(view);
        });
        std::lock_guard lock(heldMutex);
        if (held.size() < 3) {
            held.push_back({frame, sum});
        }
        newest = std::move(frame);
    });
    SerialQueue otherFrames("capture-frames-2");
    std::atomic<int> otherCount{0};
    auto other = system.makeSession();
    other->setFrameHandler(otherFrames, [&](const ImageView&) { ++otherCount; });
    std::string error;
    ASSERT_TRUE(other->setInput({cameraName, ""}, &error)) << error;
    other->startRunning();
    ASSERT_TRUE(session->setInput({cameraName, ""}, &error)) << error;
    session->startRunning();
    // Far more frames than the session keeps.
    ASSERT_TRUE(
        waitFor([&] { return log.count() >= 30 && otherCount.load() >= 10; }, kGraphDeadline));
    EXPECT_EQ(viewed.load(), 0) << "raw frames go to the captured-frame handler";
    for (const auto& reading : log.snapshot()) {
        EXPECT_TRUE(reading.pattern) << reading.mismatch;
    }

    session->stopRunning();
    other->stopRunning();
    frames.sync([] {});
    std::lock_guard lock(heldMutex);
    ASSERT_EQ(held.size(), 3u);
    ASSERT_NE(newest, nullptr);
    std::set<std::uint64_t> sums;
    for (const Held& h : held) {
        h.frame->read([&](const ImageView& view) { EXPECT_EQ(checksum(view), h.sum); });
        sums.insert(h.sum);
    }
    EXPECT_GE(sums.size(), 2u) << "the pictures move from frame to frame";
    newest->read([&](const ImageView& view) {
        const PatternReading reading = readPattern(view, c.tolerance);
        EXPECT_TRUE(reading.pattern) << reading.mismatch;
    });
    held.clear();
    newest.reset();
    session.reset();
    other.reset();
}

INSTANTIATE_TEST_SUITE_P(Formats, CaptureTest,
                         testing::Values(CaptureCase{"bgra", AV_PIX_FMT_BGRA, 0},
                                         CaptureCase{"bgrx", AV_PIX_FMT_BGR0, 0},
                                         CaptureCase{"yuy2", AV_PIX_FMT_YUYV422, 8}),
                         [](const auto& info) { return std::string(info.param.format); });

// A picture the frame writer wrote goes to the written-frame handler right in the camera's cycle,
// on the camera's thread: never through the frame queue, and it is the camera's picture.
TEST_F(CameraSystemTest, WrittenPicturesAreHandedOverWithinTheCamerasCycle) {
    const std::string cameraName = uniqueName("velmora-written");
    TestCamera camera({"--name", cameraName, "--size", "640x360", "--format", "bgrx"});
    ASSERT_TRUE(camera.started());
    PipeWireCameraSystem system("velmora-tests");
    ASSERT_TRUE(waitFor([&] { return listed(system, cameraName); }, kGraphDeadline));

    // The writer's picture: a BGRx copy of the camera's.
    struct Copy final : CapturedFrame {
        int w = 0;
        int h = 0;
        std::vector<std::uint8_t> bytes;
        [[nodiscard]] int width() const override { return w; }
        [[nodiscard]] int height() const override { return h; }
        void read(const std::function<void(const ImageView&)>& reader) const override {
            ImageView view;
            view.width = w;
            view.height = h;
            view.format = AV_PIX_FMT_BGR0;
            view.planes[0] = bytes.data();
            view.strides[0] = w * 4;
            reader(view);
        }
    };
    std::atomic<int> queued{0};
    std::atomic<int> onFrameQueue{0};
    FrameLog log;
    SerialQueue frames("capture-frames");
    auto session = system.makeSession();
    session->setFrameHandler(frames, [&](const ImageView&) { ++queued; });
    session->setCapturedFrameHandler([&](std::shared_ptr<const CapturedFrame>) { ++queued; });
    session->setFrameWriter([](const ImageView& view) -> std::shared_ptr<const CapturedFrame> {
        if (view.format != AV_PIX_FMT_BGR0) {
            return nullptr;
        }
        auto copy = std::make_shared<Copy>();
        copy->w = view.width;
        copy->h = view.height;
        for (int y = 0; y < view.height; ++y) {
            const std::uint8_t* row = view.planes[0] + std::size_t(view.strides[0]) * y;
            copy->bytes.insert(copy->bytes.end(), row, row + std::size_t(view.width) * 4);
        }
        return copy;
    });
    session->setWrittenFrameHandler([&](std::shared_ptr<const CapturedFrame> frame) {
        if (frames.isCurrent()) {
            ++onFrameQueue;
        }
        frame->read([&](const ImageView& view) { log.add(readPattern(view, 0)); });
    });
    std::string error;
    ASSERT_TRUE(session->setInput({cameraName, ""}, &error)) << error;
    session->startRunning();
    ASSERT_TRUE(waitFor([&] { return log.count() >= 15; }, kGraphDeadline));
    session->stopRunning();
    frames.sync([] {});
    EXPECT_EQ(queued.load(), 0) << "a written picture went through the frame queue";
    EXPECT_EQ(onFrameQueue.load(), 0);
    for (const auto& reading : log.snapshot()) {
        EXPECT_EQ(reading.width, 640);
        EXPECT_TRUE(reading.pattern) << reading.mismatch;
    }
}

// A 640 × 360 BGRx test camera and a virtual camera node of that size with a client that streams
// from it but never gets a frame: the node runs no cycle at all.
class CameraWriterTest : public CameraSystemTest {
protected:
    void open(const std::string& stem, VideoSourceNode::PixelFormat format,
              const std::string& caps) {
        cameraName = uniqueName(stem + "-camera");
        camera = std::make_unique<TestCamera>(std::vector<std::string>{
            "--name", cameraName, "--size", "640x360", "--format", "bgrx"});
        ASSERT_TRUE(camera->started());
        system = std::make_unique<PipeWireCameraSystem>("velmora-tests");
        ASSERT_TRUE(waitFor([&] { return listed(*system, cameraName); }, kGraphDeadline));
        const std::string nodeName = uniqueName(stem + "-node");
        std::string error;
        node = VideoSourceNode::publish(
            {nodeName, "Writer", 640, 360, {format}}, owner, [](bool /*streaming*/) {}, &error);
        ASSERT_TRUE(node) << error;
        ASSERT_TRUE(test::waitForNode(nodeName));
        client = std::make_unique<Process>(test::gstReadArgs(nodeName, 1000, caps),
                                           Process::Ending::Stop);
        ASSERT_TRUE(client->started());
        ASSERT_TRUE(waitFor([&] { return node->isStreaming(); }, kGraphDeadline));
    }

    // Gone in the reverse order.
    std::string cameraName;
    std::unique_ptr<TestCamera> camera;
    std::unique_ptr<PipeWireCameraSystem> system;
    SerialQueue owner{"node-owner"};
    std::unique_ptr<VideoSourceNode> node;
    std::unique_ptr<Process> client;
};

// The virtual camera's writer takes a free buffer of the node's without waiting for the node's
// loop, even before the node ran any cycle, and once a holder keeps all it may, the camera's
// frames arrive as the usual copies, none lost.
TEST_F(CameraWriterTest, PicturesTheVirtualCameraHasNoBufferForArriveAsCopies) {
    VELMORA_REQUIRE_GST_LAUNCH();
    open("velmora-writer", VideoSourceNode::PixelFormat::BGRx, "video/x-raw,format=BGRx");
    if (HasFatalFailure()) {
        return;
    }
    std::string error;
    std::mutex writtenMutex;
    std::vector<std::shared_ptr<const CapturedFrame>> written;  // kept, every one
    FrameLog copies;
    SerialQueue frames("capture-frames");
    auto session = system->makeSession();
    session->setFrameHandler(frames, [](const ImageView&) {});
    session->setCapturedFrameHandler([&](std::shared_ptr<const CapturedFrame> frame) {
        frame->read([&](const ImageView& view) { copies.add(readPattern(view, 0)); });
    });
    session->setFrameWriter(node->frameWriter());
    session->setWrittenFrameHandler([&](std::shared_ptr<const CapturedFrame> frame) {
        std::lock_guard lock(writtenMutex);
        written.push_back(std::move(frame));
    });
    ASSERT_TRUE(session->setInput({cameraName, ""}, &error)) << error;
    session->startRunning();
    ASSERT_TRUE(waitFor([&] { return copies.count() >= 10; }, kGraphDeadline));
    session->stopRunning();
    frames.sync([] {});
    for (const auto& reading : copies.snapshot()) {
        EXPECT_TRUE(reading.pattern) << reading.mismatch;
    }
    std::lock_guard lock(writtenMutex);
    EXPECT_FALSE(written.empty()) << "nothing was written into the node's buffers";
    // Two of the node's buffers always stay for its own frames.
    EXPECT_LE(written.size(), 6u);
    for (const auto& frame : written) {
        frame->read([&](const ImageView& view) {
            const PatternReading reading = readPattern(view, 0);
            EXPECT_TRUE(reading.pattern) << reading.mismatch;
        });
    }
    written.clear();
}

// The camera's real-time cycle allocates nothing once it runs: neither when the virtual camera's
// writer writes the picture into one of its buffers and the written-frame handler takes it, nor
// when a frame the writer leaves goes the copy path. The writer sees each cycle on its thread.
TEST_F(CameraWriterTest, TheCamerasCycleAllocatesNothing) {
    VELMORA_REQUIRE_GST_LAUNCH();
    open("velmora-rt", VideoSourceNode::PixelFormat::BGRA, "video/x-raw,format=BGRA");
    if (HasFatalFailure()) {
        return;
    }
    std::string error;
    constexpr int kWarmUp = 10;
    constexpr int kCounted = 30;
    // Filled on the camera's thread only, from memory made up front.
    struct Cycles {
        std::atomic<int> seen{0};
        std::uint64_t last = 0;
        std::atomic<std::uint64_t> allocated{0};  // over the counted cycles
    };
    for (const bool written : {true, false}) {
        SCOPED_TRACE(written ? "written into the virtual camera" : "copied");
        Cycles cycles;
        const FrameWriter nodeWriter = node->frameWriter();
        std::mutex newestMutex;
        std::shared_ptr<const CapturedFrame> newest;  // as a camera feed keeps only the newest
        std::atomic<int> writtenCount{0};
        std::atomic<int> copiedCount{0};
        SerialQueue frames("capture-frames");
        auto session = system->makeSession();
        session->setFrameHandler(frames, [](const ImageView&) {});
        session->setCapturedFrameHandler([&](std::shared_ptr<const CapturedFrame> frame) {
            ++copiedCount;
            std::lock_guard lock(newestMutex);
            newest.swap(frame);
        });
        session->setFrameWriter([&](const ImageView& view) -> std::shared_ptr<const CapturedFrame> {
            const std::uint64_t now = test::threadAllocations();
            const int seen = cycles.seen.fetch_add(1);
            if (seen > kWarmUp && seen <= kWarmUp + kCounted) {
                cycles.allocated += now - cycles.last;
            }
            cycles.last = now;
            return written ? nodeWriter(view) : nullptr;
        });
        session->setWrittenFrameHandler([&](std::shared_ptr<const CapturedFrame> frame) {
            ++writtenCount;
            std::lock_guard lock(newestMutex);
            newest.swap(frame);
        });
        ASSERT_TRUE(session->setInput({cameraName, ""}, &error)) << error;
        session->startRunning();
        ASSERT_TRUE(
            waitFor([&] { return cycles.seen.load() > kWarmUp + kCounted + 1; }, kGraphDeadline));
        session->stopRunning();
        frames.sync([] {});
        EXPECT_EQ(cycles.allocated.load(), 0u);
        if (written) {
            EXPECT_GE(writtenCount.load(), kCounted) << "the writer wrote too few";
        } else {
            EXPECT_EQ(writtenCount.load(), 0);
            EXPECT_GE(copiedCount.load(), 1);
        }
        std::lock_guard lock(newestMutex);
        newest.reset();
    }
}

TEST_F(CameraSystemTest, TestCameraIsDarkFirstThenShowsItsPattern) {
    const std::string cameraName = uniqueName("velmora-dark-camera");
    TestCamera camera({"--name", cameraName, "--size", "320x240", "--dark", "2"});
    ASSERT_TRUE(camera.started());
    PipeWireCameraSystem system("velmora-tests");
    ASSERT_TRUE(waitFor([&] { return listed(system, cameraName); }, kGraphDeadline));

    FrameLog log;
    SerialQueue frames("capture-frames");
    auto session = system.makeSession();
    session->setFrameHandler(frames, [&](const ImageView& view) { log.add(readPattern(view, 0)); });
    std::string error;
    ASSERT_TRUE(session->setInput({cameraName, ""}, &error)) << error;
    session->startRunning();

    ASSERT_TRUE(waitFor(
        [&] {
            const auto readings = log.snapshot();
            return !readings.empty() && readings.back().pattern;
        },
        kGraphDeadline));
    const auto readings = log.snapshot();
    ASSERT_TRUE(readings.front().black) << "the first frames are dark";
    bool patternSeen = false;
    for (const auto& reading : readings) {
        EXPECT_TRUE(reading.black || reading.pattern) << reading.mismatch;
        EXPECT_FALSE(patternSeen && reading.black) << "no dark frame after the pattern began";
        patternSeen = patternSeen || reading.pattern;
    }
}

// The memory this process has in use (its resident set), in bytes; 0 when unknown.
std::size_t residentBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::size_t(std::strtoull(line.c_str() + 6, nullptr, 10)) * 1024;
        }
    }
    return 0;
}

// What this process writes on stderr (its log) while it lives, readable meanwhile.
class StderrFile {
public:
    explicit StderrFile(const std::filesystem::path& file)
        : file_(file), saved_(::dup(STDERR_FILENO)) {
        std::fflush(stderr);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StderrFile() {
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    StderrFile(const StderrFile&) = delete;
    StderrFile& operator=(const StderrFile&) = delete;

    [[nodiscard]] std::string text() const {
        std::ifstream in(file_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path file_;
    int saved_;
};

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// A camera whose pictures are larger than any the program uses is refused as its format is
// agreed: one log line with its size however often the session starts, no picture, and none of
// its frames copied or kept, so it holds no more memory than a small camera would. The session
// stops and says it refused the camera, until it is started again.
TEST_F(CameraSystemTest, ACameraLargerThanTheProgramUsesIsRefusedWithOneLogLine) {
    const std::string cameraName = uniqueName("velmora-oversized-camera");
    // 32 MiB a frame, more than four 1280 x 720 BGRA frames, and wider than any camera's.
    TestCamera camera({"--name", cameraName, "--size", "8192x2048", "--format", "yuy2"});
    ASSERT_TRUE(camera.started());
    PipeWireCameraSystem system("velmora-tests");
    ASSERT_TRUE(waitFor([&] { return listed(system, cameraName); }, kGraphDeadline));

    SerialQueue frames("capture-frames");
    std::atomic<int> delivered{0};
    auto made = system.makeSession();
    auto* capture = dynamic_cast<PipeWireCaptureSession*>(made.get());
    ASSERT_NE(capture, nullptr);
    capture->setFrameHandler(frames, [&](const ImageView&) { ++delivered; });
    capture->setCapturedFrameHandler([&](std::shared_ptr<const CapturedFrame>) { ++delivered; });
    std::atomic<int> refusals{0};
    capture->setRefusalHandler([&] { ++refusals; });
    std::string error;
    ASSERT_TRUE(capture->setInput({cameraName, ""}, &error)) << error;

    const std::string line = "sends 8192x2048 pictures";
    const std::size_t before = residentBytes();
    std::string logged;
    {
        const StderrFile log(test::sandbox() / "stderr.log");
        for (int run = 0; run < 2; ++run) {
            capture->startRunning();
            ASSERT_TRUE(
                waitFor([&] { return capture->negotiatedFormat().has_value(); }, kGraphDeadline));
            EXPECT_EQ(capture->negotiatedFormat()->width, 8192);
            EXPECT_TRUE(waitFor([&] { return occurrences(log.text(), line) > 0; }, 5s));
            // The stream goes as soon as its format is agreed (PipeWire may have mapped the
            // camera's buffers in for that moment, and lets them go as the graph tells it), and
            // nothing of it stays in memory.
            std::size_t held = 0;
            EXPECT_TRUE(waitFor(
                [&] {
                    held = residentBytes();
                    return held < before + (std::size_t(16) << 20);
                },
                5s))
                << "holds " << (held - before) / 1024 / 1024 << " MiB more";
            EXPECT_TRUE(waitFor([&] { return refusals.load() == run + 1; }, 5s));
            EXPECT_TRUE(capture->refusedInput());
            EXPECT_FALSE(capture->isRunning());
            capture->stopRunning();
            EXPECT_FALSE(capture->refusedInput());
        }
        frames.sync([] {});
        logged = log.text();
    }
    EXPECT_EQ(delivered.load(), 0);
    EXPECT_EQ(occurrences(logged, line), 1u) << logged;
}

// A camera system with a device observer and a capture session running on one camera, for tests
// that take the camera or the graph away under them. The test camera is the caller's.
struct WatchedCapture {
    explicit WatchedCapture(std::string camera) : cameraName(std::move(camera)) {}
    ~WatchedCapture() { system.removeDeviceObserver(token); }

    // Waits for the camera to be listed, then observes changes and captures it; false when the
    // camera or its first frames do not come.
    bool start() {
        if (!waitFor([&] { return listed(system, cameraName); }, kGraphDeadline)) {
            return false;
        }
        token = system.addDeviceObserver(events, [this](const CameraDevice& device, bool on) {
            std::lock_guard lock(changesMutex);
            changes.emplace_back(device.uniqueID, on);
        });
        session = system.makeSession();
        session->setFrameHandler(frames,
                                 [this](const ImageView& view) { log.add(readPattern(view, 0)); });
        session->setErrorHandler([this](const std::string&) { ++errors; });
        std::string error;
        if (!session->setInput({cameraName, ""}, &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        session->startRunning();
        return waitFor([&] { return log.count() >= 3; }, kGraphDeadline);
    }

    bool sawChange(bool connected) {
        std::lock_guard lock(changesMutex);
        return std::find(changes.begin(), changes.end(), std::pair{cameraName, connected}) !=
               changes.end();
    }

    const std::string cameraName;
    SerialQueue events{"device-events"};  // outlives the system that posts to it
    PipeWireCameraSystem system{"velmora-tests"};
    std::mutex changesMutex;  // guards changes
    std::vector<std::pair<std::string, bool>> changes;
    std::uint64_t token = 0;
    FrameLog log;
    SerialQueue frames{"capture-frames"};  // outlives the session that delivers to it
    std::atomic<int> errors{0};
    std::unique_ptr<CaptureSession> session;
};

TEST_F(CameraSystemTest, CameraThatGoesAwayIsReportedAndComesBackUnderItsName) {
    const std::string cameraName = uniqueName("velmora-unplugged-camera");
    const std::vector<std::string> args{"--name", cameraName, "--size", "320x240"};
    auto camera = std::make_unique<TestCamera>(args);
    ASSERT_TRUE(camera->started());

    WatchedCapture capture(cameraName);
    ASSERT_TRUE(capture.start());

    EXPECT_EQ(camera->stop(), 0) << "the test camera exits cleanly on SIGTERM";
    EXPECT_TRUE(waitFor([&] { return capture.errors.load() == 1; }, kGraphDeadline));
    EXPECT_FALSE(capture.session->isRunning());
    EXPECT_TRUE(waitFor([&] { return !listed(capture.system, cameraName); }, kGraphDeadline));
    EXPECT_TRUE(waitFor([&] { return capture.sawChange(false); }, kGraphDeadline));
    // Starting without the camera leaves the session stopped, without another error.
    capture.session->startRunning();
    EXPECT_FALSE(capture.session->isRunning());

    camera = std::make_unique<TestCamera>(args);
    ASSERT_TRUE(camera->started());
    EXPECT_TRUE(waitFor([&] { return listed(capture.system, cameraName); }, kGraphDeadline));
    EXPECT_TRUE(waitFor([&] { return capture.sawChange(true); }, kGraphDeadline));

    // The same input finds the new node under the camera's name.
    capture.frames.sync([] {});
    const std::size_t before = capture.log.count();
    capture.session->startRunning();
    EXPECT_TRUE(capture.session->isRunning());
    EXPECT_TRUE(waitFor([&] { return capture.log.count() >= before + 5; }, kGraphDeadline));
    EXPECT_EQ(capture.errors.load(), 1);
}

// PipeWire restarting takes every camera and the connection with it: the system notices, tells
// its observers, connects again on its own, and a session made before carries on on the new
// connection once restarted.
TEST_F(CameraSystemTest, SystemAndSessionsSurviveAPipeWireRestart) {
    VELMORA_REQUIRE_OR_SKIP(test::sessionRestartable(),
                            "the session's PipeWire cannot be restarted",
                            "not run under scripts/with-pipewire.sh");
    const std::string cameraName = uniqueName("velmora-restart-camera");
    const std::vector<std::string> args{"--name", cameraName, "--size", "320x240"};
    auto camera = std::make_unique<TestCamera>(args);
    ASSERT_TRUE(camera->started());

    WatchedCapture capture(cameraName);
    ASSERT_TRUE(capture.start());
    EXPECT_EQ(capture.system.connectionsOpened(), 1);

    testing::internal::CaptureStderr();
    ASSERT_TRUE(test::restartSession());
    EXPECT_TRUE(waitFor([&] { return capture.errors.load() == 1; }, kGraphDeadline));
    EXPECT_TRUE(waitFor([&] { return capture.sawChange(false); }, kGraphDeadline));
    EXPECT_FALSE(capture.session->isRunning());

    // The camera comes back with the new PipeWire; the system lists it without being remade.
    camera = std::make_unique<TestCamera>(args);
    ASSERT_TRUE(camera->started());
    EXPECT_TRUE(waitFor([&] { return listed(capture.system, cameraName); }, kGraphDeadline));
    EXPECT_TRUE(waitFor([&] { return capture.sawChange(true); }, kGraphDeadline));
    EXPECT_EQ(capture.system.connectionsOpened(), 2);
    EXPECT_EQ(capture.system.authorization(), CameraAuthorization::Authorized);
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("Lost the connection to PipeWire; reconnecting"), std::string::npos)
        << logged;

    capture.frames.sync([] {});
    const std::size_t before = capture.log.count();
    capture.session->startRunning();
    EXPECT_TRUE(capture.session->isRunning());
    EXPECT_TRUE(waitFor([&] { return capture.log.count() >= before + 5; }, kGraphDeadline));
}

TEST_F(CameraSystemTest, ForeignClientReceivesFramesFromAVideoSourceNode) {
    VELMORA_REQUIRE_GST_LAUNCH();
    const std::string nodeName = uniqueName("velmora-gst-source");
    auto frame = PixelBuffer::create(320, 240, 0xFF3070B0);
    std::atomic<int> sent{0};
    std::mutex streamingMutex;
    std::vector<bool> streamingChanges;
    // The owner's frame clock; its timer and the node's streaming calls share its queue.
    SerialQueue clock("frame-clock");
    bool stopping = false;  // on the clock's queue
    std::unique_ptr<VideoSourceNode> node;
    StrictTimer timer(clock, std::chrono::nanoseconds(1'000'000'000 / 30), [&] {
        if (node->send(*frame)) {
            ++sent;
        }
    });
    struct Teardown {
        std::function<void()> run;
        ~Teardown() { run(); }
    } teardown{[&] {
        clock.sync([&] {
            stopping = true;
            timer.stop();
        });
        node.reset();
    }};
    std::string error;
    // On the clock's queue, so that the streaming handler runs only once node is set.
    clock.sync([&] {
        node = VideoSourceNode::publish(
            {nodeName, "Gst Source", 320, 240}, clock,
            [&](bool streaming) {
                {
                    std::lock_guard lock(streamingMutex);
                    streamingChanges.push_back(streaming);
                }
                if (streaming && !stopping) {
                    timer.start();
                } else {
                    timer.stop();
                }
            },
            &error);
    });
    ASSERT_TRUE(node) << error;
    ASSERT_TRUE(test::waitForNode(nodeName));

    Process gst(test::gstReadArgs(nodeName, 30, "video/x-raw,format=BGRA,width=320,height=240"),
                Process::Ending::Stop);
    ASSERT_TRUE(gst.started());
    int status = -1;
    ASSERT_TRUE(test::waitForExit(gst, &status, 60s)) << "gst-launch-1.0 hangs";
    EXPECT_EQ(status, 0);
    EXPECT_GE(sent.load(), 30);
    // The client's going takes the node out of the streaming state.
    EXPECT_TRUE(waitFor(
        [&] {
            std::lock_guard lock(streamingMutex);
            return streamingChanges == std::vector<bool>{true, false};
        },
        kGraphDeadline));
}

// The system torn down while its queue tries to connect (PipeWire stopping as the daemon ends, at
// logout): the attempt that fails then must not reach for the queue being joined. No daemon
// answers here; the clock starts an attempt and each turn destroys the system a little later
// into it (an attempt takes some milliseconds), so that some turns meet it as it fails.
TEST(CameraSystemTeardown, TornDownWhileAReconnectRunsItStopsCleanly) {
    const char* previous = std::getenv("PIPEWIRE_REMOTE");
    const std::string saved = previous != nullptr ? previous : "";
    ::setenv("PIPEWIRE_REMOTE", ("velmora-nobody-" + std::to_string(::getpid())).c_str(), 1);
    for (int turn = 0; turn < 60; ++turn) {
        const auto clock = std::make_shared<VirtualClock>();
        auto system = std::make_unique<PipeWireCameraSystem>("velmora-teardown", clock);
        EXPECT_EQ(system->authorization(), CameraAuthorization::Denied);
        clock->advance(PipeWireCameraSystem::kReconnectDelay);
        std::this_thread::sleep_for(std::chrono::microseconds(250 * (turn % 20)));
        system.reset();
    }
    if (previous != nullptr) {
        ::setenv("PIPEWIRE_REMOTE", saved.c_str(), 1);
    } else {
        ::unsetenv("PIPEWIRE_REMOTE");
    }
}

}  // namespace
}  // namespace velmora::platform
