// A video source node's presentation times as a consumer in another part of the graph reads them:
// the pts of each buffer's header meta.

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wpedantic"
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#pragma GCC diagnostic pop

#include "platform/CameraSystem.h"
#include "platform/ImageView.h"
#include "platform/PixelBuffer.h"
#include "platform/SerialQueue.h"
#include "platform/StrictTimer.h"
#include "platform/pipewire/PipeWireConnection.h"
#include "platform/pipewire/VideoSourceNode.h"
#include "tests/pipewire/NodeTestClients.h"
#include "tests/support/PipeWireTestSupport.h"

namespace velmora::platform {
namespace {

using namespace std::chrono_literals;
using test::kGraphDeadline;
using test::MetaReader;
using test::TimedSource;
using test::waitFor;

// kWanted is the number of buffers each test waits for the consumer to receive before it checks
// them.
constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr std::size_t kWanted = 20;

// CLOCK_MONOTONIC in nanoseconds, the clock the borrowed-frame test brackets each send with;
// seconds are widened to 64 bits before the multiply.
std::int64_t monotonicNanos() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The process id keeps node names apart when test programs run side by side.
std::string uniqueName(const char* stem) {
    return std::string(stem) + "-" + std::to_string(::getpid());
}

// Opaque alpha with n's low byte as the value the tests read back as blue; for example, n = 300
// gives 44.
std::shared_ptr<const PixelBuffer> frameNumbered(int n) {
    return PixelBuffer::create(kWidth, kHeight, 0xFF000000u | std::uint32_t(n & 0xFF));
}

TEST(VideoSourceNodeMeta, EachBufferCarriesThePresentationTimeItWasSentWith) {
    VELMORA_REQUIRE_PIPEWIRE("velmora-tests-probe");
    // Far from the current time, so that a stamp of the moment cannot pass for it.
    constexpr std::int64_t kOrigin = 5'000'000'000'000;
    // One frame at 30 fps in nanoseconds; every pts the source sends is kOrigin + n * kStep.
    constexpr std::int64_t kStep = 33'333'333;
    struct Case {
        const char* name;
        VideoSourceNode::PixelFormat format;
        spa_video_format spa;
    };
    // Each format gets its own node, named after the case, and its own reader.
    for (const Case& c :
         {Case{"bgra", VideoSourceNode::PixelFormat::BGRA, SPA_VIDEO_FORMAT_BGRA},
          Case{"bgrx", VideoSourceNode::PixelFormat::BGRx, SPA_VIDEO_FORMAT_BGRx},
          Case{"yuy2", VideoSourceNode::PixelFormat::YUY2, SPA_VIDEO_FORMAT_YUY2}}) {
        SCOPED_TRACE(c.name);
        const std::string name = uniqueName((std::string("velmora-meta-") + c.name).c_str());
        TimedSource source(
            {name, "Meta", kWidth, kHeight, {c.format}},
            [](VideoSourceNode& node, int n) { node.send(frameNumbered(n), kOrigin + n * kStep); });
        ASSERT_TRUE(source.published()) << source.error();
        ASSERT_TRUE(test::waitForNode(name));
        MetaReader reader(name, c.spa, kWidth, kHeight);
        ASSERT_TRUE(reader.connected());
        ASSERT_TRUE(waitFor([&] { return reader.received().size() >= kWanted; }, kGraphDeadline))
            << "the consumer got " << reader.received().size() << " frames";
        EXPECT_EQ(reader.withoutHeader(), 0);
        std::int64_t previous = -1;
        for (const auto& frame : reader.received()) {
            // Example: pts = kOrigin + 5 * kStep gives an offset of 166,666,665, a multiple of
            // kStep, so the buffer must hold picture 5 with blue byte 5.
            const std::int64_t offset = frame.pts - kOrigin;
            ASSERT_GE(offset, 0) << "pts " << frame.pts;
            ASSERT_EQ(offset % kStep, 0) << "pts " << frame.pts << " was never sent";
            EXPECT_GT(frame.pts, previous) << "presentation times go back";
            previous = frame.pts;
            // YUY2 has no blue byte to compare, so for that format only the times are checked.
            if (c.format != VideoSourceNode::PixelFormat::YUY2) {
                // The picture is the one sent with that time.
                EXPECT_EQ(frame.blue, int((offset / kStep) & 0xFF)) << "pts " << frame.pts;
            }
        }
    }
}

TEST(VideoSourceNodeMeta, ABorrowedFrameIsPresentedWhenItIsSent) {
    VELMORA_REQUIRE_PIPEWIRE("velmora-tests-probe");
    const std::string name = uniqueName("velmora-meta-borrowed");
    // The same frame is sent by reference on every tick without a pts, so any time the buffer
    // carries was stamped by the node.
    const auto frame = PixelBuffer::create(kWidth, kHeight);
    std::mutex mutex;
    std::vector<std::pair<std::int64_t, std::int64_t>> windows;  // around each send
    TimedSource source({name, "Meta", kWidth, kHeight}, [&](VideoSourceNode& node, int) {
        // The readings before and after bracket each successful send, so a pts stamped inside
        // send() falls into one of these windows.
        const std::int64_t before = monotonicNanos();
        if (node.send(*frame)) {
            std::lock_guard lock(mutex);
            windows.emplace_back(before, monotonicNanos());
        }
    });
    ASSERT_TRUE(source.published()) << source.error();
    ASSERT_TRUE(test::waitForNode(name));
    MetaReader reader(name, SPA_VIDEO_FORMAT_BGRA, kWidth, kHeight);
    ASSERT_TRUE(reader.connected());
    ASSERT_TRUE(waitFor([&] { return reader.received().size() >= kWanted; }, kGraphDeadline));
    // The lock is held during the check so the source thread cannot append to windows at the same
    // time.
    std::lock_guard lock(mutex);
    for (const auto& received : reader.received()) {
        const bool inSomeSend =
            std::any_of(windows.begin(), windows.end(), [&](const auto& window) {
                return received.pts >= window.first && received.pts <= window.second;
            });
        EXPECT_TRUE(inSomeSend) << "pts " << received.pts << " lies outside every send() call";
    }
}

TEST(VideoSourceNodeMeta, AFrameSentAgainShowsItsPictureEachTimeInEveryFormat) {
    VELMORA_REQUIRE_PIPEWIRE("velmora-tests-probe");
    constexpr std::int64_t kOrigin = 9'000'000'000'000;
    constexpr std::int64_t kStep = 33'333'333;
    // Runs of three sends of one frame (as the neutral picture is sent), black then white, so
    // that the buffers go round holding pictures of earlier runs of both.
    const std::shared_ptr<const PixelBuffer> frames[2] = {
        PixelBuffer::create(kWidth, kHeight, 0xFF000000u),
        PixelBuffer::create(kWidth, kHeight, 0xFFFFFFFFu)};
    struct Case {
        VideoSourceNode::PixelFormat format;
        spa_video_format spa;
        int black;  // the first byte: blue, or luma at video levels
        int white;
    };
    // The YUV formats expect limited-range luma, 16 for black and 235 for white; the RGB formats
    // expect 0 and 255 in the blue byte.
    for (const Case& c :
         {Case{VideoSourceNode::PixelFormat::YUY2, SPA_VIDEO_FORMAT_YUY2, 16, 235},
          Case{VideoSourceNode::PixelFormat::I420, SPA_VIDEO_FORMAT_I420, 16, 235},
          Case{VideoSourceNode::PixelFormat::BGRA, SPA_VIDEO_FORMAT_BGRA, 0, 255},
          Case{VideoSourceNode::PixelFormat::BGRx, SPA_VIDEO_FORMAT_BGRx, 0, 255}}) {
        SCOPED_TRACE(int(c.format));
        const std::string name = uniqueName("velmora-meta-repeat");
        TimedSource source({name, "Meta", kWidth, kHeight, {c.format}},
                           [&](VideoSourceNode& node, int n) {
                               // n / 3 groups the sends into runs of three that alternate between
                               // black and white; for example, n = 0..2 is black, 3..5 white and
                               // 6..8 black.
                               node.send(frames[(n / 3) % 2], kOrigin + n * kStep);
                           });
        ASSERT_TRUE(source.published()) << source.error();
        ASSERT_TRUE(test::waitForNode(name));
        MetaReader reader(name, c.spa, kWidth, kHeight);
        ASSERT_TRUE(reader.connected());
        ASSERT_TRUE(waitFor([&] { return reader.received().size() >= kWanted; }, kGraphDeadline));
        for (const auto& frame : reader.received()) {
            const std::int64_t n = (frame.pts - kOrigin) / kStep;
            const int expected = (n / 3) % 2 == 0 ? c.black : c.white;
            // A tolerance of 2 leaves room for rounding when the picture is converted to each
            // format.
            EXPECT_NEAR(frame.blue, expected, 2) << "frame " << n;
        }
        EXPECT_EQ(reader.empty(), 0) << "frames went out without a picture";
    }
}

TEST(VideoSourceNodeMeta, APictureWrittenAheadGoesOutItselfOnceAndAsACopyWhenRepeated) {
    VELMORA_REQUIRE_PIPEWIRE("velmora-tests-probe");
    constexpr std::int64_t kOrigin = 7'000'000'000'000;
    constexpr std::int64_t kStep = 33'333'333;
    // Only BGRA and BGRx are tried, since the check reads a blue byte.
    for (const auto& [format, spa] :
         {std::pair{VideoSourceNode::PixelFormat::BGRA, SPA_VIDEO_FORMAT_BGRA},
          std::pair{VideoSourceNode::PixelFormat::BGRx, SPA_VIDEO_FORMAT_BGRx}}) {
        SCOPED_TRACE(int(format));
        const std::string name = uniqueName("velmora-meta-ahead");
        std::mutex mutex;
        std::shared_ptr<const CapturedFrame> held;  // the newest written, as a camera feed keeps
        int written = 0;
        // Taken from the node on its first tick and kept after the node is gone, to show that it
        // then writes nothing.
        FrameWriter writer;
        // Held through a pointer so the source can be destroyed at a chosen point while held and
        // writer stay alive.
        std::unique_ptr<TimedSource> source;
        {
            // Each picture is written once and sent twice: itself, then repeated.
            source = std::make_unique<TimedSource>(
                VideoSourceNode::Config{name, "Meta", kWidth, kHeight, {format}},
                [&](VideoSourceNode& node, int n) {
                    std::shared_ptr<const CapturedFrame> frame;
                    {
                        std::lock_guard lock(mutex);
                        // held is copied and the writer fetched under the lock; the picture is
                        // then written outside it.
                        frame = held;
                        if (!writer) {
                            writer = node.frameWriter();
                        }
                    }
                    // Even ticks write a new picture and odd ticks resend the held one; for
                    // example, n = 4 writes picture 2 and n = 5 sends it again, both read back as
                    // blue 2.
                    if (n % 2 == 0 || !frame) {
                        const auto picture = frameNumbered(n / 2);
                        frame = node.writeAhead(ImageView::of(*picture));
                        // writeAhead can return null; that tick then sends nothing.
                        if (!frame) {
                            return;
                        }
                        std::lock_guard lock(mutex);
                        held = frame;
                        ++written;
                    }
                    node.send(frame, kOrigin + n * kStep);
                });
        }
        ASSERT_TRUE(source->published()) << source->error();
        ASSERT_TRUE(test::waitForNode(name));
        {
            // The reader lives only in this block, so it disconnects before the source is reset.
            auto reader = std::make_unique<MetaReader>(name, spa, kWidth, kHeight);
            ASSERT_TRUE(reader->connected());
            ASSERT_TRUE(
                waitFor([&] { return reader->received().size() >= kWanted; }, kGraphDeadline));
            for (const auto& frame : reader->received()) {
                // Example: pts = kOrigin + 5 * kStep gives n = 5, which expects the picture
                // written at n = 4, blue byte 2.
                const std::int64_t n = (frame.pts - kOrigin) / kStep;
                EXPECT_EQ(frame.blue, int((n / 2) & 0xFF)) << "frame " << n;
            }
            // written is shared with the source thread, so it is read under the lock.
            std::lock_guard lock(mutex);
            EXPECT_GT(written, 0);
        }
        // The graph took its buffers back and the node went: the picture held stays as written.
        std::shared_ptr<const CapturedFrame> last;
        {
            std::lock_guard lock(mutex);
            last = held;
        }
        ASSERT_NE(last, nullptr);
        // Resetting the source removes the node; the held frame must keep its pixels afterwards.
        source.reset();
        bool intact = false;
        last->read([&](const ImageView& view) {
            intact = view.width == kWidth && view.height == kHeight;
            for (int y = 0; y < view.height && intact; ++y) {
                const std::uint8_t* row = view.planes[0] + std::ptrdiff_t(y) * view.strides[0];
                // Each pixel in a row must match the row's first pixel in its first three bytes,
                // since frameNumbered fills one colour; x starts at 1 because pixel 0 is the
                // reference.
                for (int x = 1; x < view.width && intact; ++x) {
                    intact = std::equal(row, row + 3, row + 4 * x);
                }
            }
        });
        EXPECT_TRUE(intact) << "the held picture changed after the node went";
        // A writer that outlived its node writes nothing.
        ASSERT_TRUE(writer);
        EXPECT_EQ(writer(ImageView::of(*frameNumbered(1))), nullptr);
    }
}

}  // namespace
}  // namespace velmora::platform
