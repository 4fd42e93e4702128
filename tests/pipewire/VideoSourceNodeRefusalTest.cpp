// Clients of one video source node that want different formats, as the virtual camera meets
// them: the node's port holds one format at a time, so a client that takes only another one is
// refused. Refused, it keeps its stream open and reads nothing; the client the node serves goes
// on at the camera's rate all the same.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/PixelBuffer.h"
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

constexpr int kWidth = 320;
constexpr int kHeight = 180;
// Four seconds at 30 fps, judged at half: a loaded machine drops frames, a starved node sends
// none or a few a second.
constexpr std::size_t kFramesInWindow = 60;
constexpr auto kWindow = 4s;

using Format = VideoSourceNode::PixelFormat;

// The virtual camera's formats, in its order, on a 30 fps frame clock sending a grey picture.
std::unique_ptr<TimedSource> publishCamera(const std::string& name) {
    const auto frame = PixelBuffer::create(kWidth, kHeight, 0xFF808080u);
    return std::make_unique<TimedSource>(
        VideoSourceNode::Config{
            name,
            "Refusal",
            kWidth,
            kHeight,
            {Format::I420, Format::NV12, Format::YUY2, Format::BGRA, Format::BGRx}},
        [frame](VideoSourceNode& node, int) { node.send(*frame); });
}

std::string uniqueName(const char* stem) {
    return std::string(stem) + "-" + std::to_string(::getpid());
}

// Whether reader gets kFramesInWindow more frames within kWindow.
bool keepsItsRate(const MetaReader& reader) {
    const std::size_t start = reader.count();
    return waitFor([&] { return reader.count() >= start + kFramesInWindow; }, kWindow);
}

TEST(VideoSourceNodeRefusal, ARefusedClientThatStaysLeavesTheReaderAtTheCameraRate) {
    VELMORA_REQUIRE_PIPEWIRE("velmora-tests-probe");
    const std::string name = uniqueName("velmora-refusal-later");
    const auto source = publishCamera(name);
    ASSERT_TRUE(source->published()) << source->error();
    ASSERT_TRUE(test::waitForNode(name));

    MetaReader reader(name, SPA_VIDEO_FORMAT_I420, kWidth, kHeight);
    ASSERT_TRUE(reader.connected());
    ASSERT_TRUE(waitFor([&] { return reader.count() >= 10; }, kGraphDeadline))
        << "the I420 reader got " << reader.count() << " frames";

    MetaReader refused(name, SPA_VIDEO_FORMAT_BGRA, kWidth, kHeight);
    ASSERT_TRUE(refused.connected());
    // A starved node stops within a few frames of the refused client's arrival.
    const std::size_t before = reader.count();
    EXPECT_TRUE(keepsItsRate(reader))
        << "the I420 reader got " << reader.count() - before << " frames in " << kWindow.count()
        << " s beside the refused client";
    EXPECT_TRUE(keepsItsRate(reader)) << "the I420 reader stopped later on";
    EXPECT_EQ(refused.count(), 0u) << "the BGRA client got pictures in another format";
}

TEST(VideoSourceNodeRefusal, TwoClientsStartingTogetherStillGiveTheFirstPictures) {
    VELMORA_REQUIRE_PIPEWIRE("velmora-tests-probe");
    const std::string name = uniqueName("velmora-refusal-together");
    const auto source = publishCamera(name);
    ASSERT_TRUE(source->published()) << source->error();
    ASSERT_TRUE(test::waitForNode(name));

    MetaReader yuv(name, SPA_VIDEO_FORMAT_I420, kWidth, kHeight);
    MetaReader bgra(name, SPA_VIDEO_FORMAT_BGRA, kWidth, kHeight);
    ASSERT_TRUE(yuv.connected());
    ASSERT_TRUE(bgra.connected());
    // Whichever fixed the port's format first is served; the other one is refused.
    ASSERT_TRUE(waitFor([&] { return yuv.count() >= 10 || bgra.count() >= 10; }, kGraphDeadline))
        << "no pictures: I420 " << yuv.count() << ", BGRA " << bgra.count();
    const MetaReader& served = yuv.count() >= 10 ? yuv : bgra;
    const MetaReader& other = &served == &yuv ? bgra : yuv;
    EXPECT_TRUE(keepsItsRate(served))
        << "the served client got " << served.count() << " frames in all";
    EXPECT_TRUE(keepsItsRate(served)) << "the served client stopped later on";
    EXPECT_LT(other.count(), 10u) << "both clients were served";
}

}  // namespace
}  // namespace velmora::platform
