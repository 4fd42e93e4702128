/*
 * Runs end-to-end checks of the virtual camera on a live PipeWire graph. A device source is built
 * on a PipeWire camera system and published through the host. gst-launch-1.0 child processes then
 * read from it, and their exit status shows whether frames arrived. While the readers run, the
 * tests sample the source's streaming counter and the process-wide ExtHeartbeat flag; after they
 * exit, the tests wait for the stop callback. Each test stops the producer, unpublishes, and waits
 * for the node to leave the graph.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "VelmoraShared/ExtHeartbeat.h"
#include "com_qelvarn_velmora_cameraext/VelmoraDeviceSource.h"
#include "platform/VirtualCameraIdentity.h"
#include "platform/pipewire/PipeWireCameraSystem.h"
#include "platform/pipewire/PipeWireConnection.h"
#include "platform/pipewire/PipeWireVirtualCameraHost.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PipeWireTestSupport.h"

namespace velmora::cameraext {
namespace {

using namespace std::chrono_literals;
using test::kGraphDeadline;
using test::waitFor;

TEST(VirtualCameraPipeWire, ClientReadsThirtyFramesAndTheDeviceSeesStartAndStop) {
    VELMORA_REQUIRE_PIPEWIRE("velmora-tests-probe");
    VELMORA_REQUIRE_GST_LAUNCH();

    platform::PipeWireVirtualCameraHost host;  // outlives the published device
    VelmoraDeviceSource::Dependencies dependencies;
    dependencies.producer.cameras =
        std::make_shared<platform::PipeWireCameraSystem>("velmora-tests");
    const auto source = VelmoraDeviceSource::create("Velmora Test", std::move(dependencies));
    std::atomic<int> stopsSeen{0};
    source->setOnStoppedStreaming([&stopsSeen] { ++stopsSeen; });
    // Clears the process-wide heartbeat first, so a flag left set earlier in the process cannot
    // make the streaming check pass.
    ExtHeartbeat::setStreaming(false);
    std::string error;
    ASSERT_TRUE(source->addTo(host, &error)) << error;
    ASSERT_TRUE(test::waitForNode(kDeviceUniqueID, "Velmora Test"))
        << "the virtual camera never showed up in the graph under its ID and name";

    // The reader asks the node named by the device's unique ID for 30 BGRA frames at 1280x720 and
    // exits once it has them.
    test::Process gst(
        test::gstReadArgs(kDeviceUniqueID, 30, "video/x-raw,format=BGRA,width=1280,height=720"));
    ASSERT_TRUE(gst.started());
    bool sawStreaming = false;
    int status = -1;
    // Streaming can be seen only while the reader runs, so the check sits in the wait's callback.
    // After exit the counter is back to 0, as checked below.
    ASSERT_TRUE(test::waitForExit(gst, &status, 60s, [&] {
        if (ExtHeartbeat::isStreaming() && source->streamingCounter() == 1) {
            sawStreaming = true;
        }
    })) << "gst-launch-1.0 hangs";
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(sawStreaming) << "the device source never saw the stream start";

    // The stop reaches the source after the reader has gone, hence the bounded wait rather than a
    // direct check.
    EXPECT_TRUE(waitFor([&] { return stopsSeen.load() == 1; }, kGraphDeadline))
        << "the device source never saw the stream stop";
    EXPECT_EQ(source->streamingCounter(), 0u);
    EXPECT_FALSE(ExtHeartbeat::isStreaming());

    // Teardown order: stop the producer, unpublish, then wait for the graph to drop the node.
    source->frameProducer().stop();
    source->removeFromHost();
    EXPECT_TRUE(waitFor([] { return !test::graphHasNode(kDeviceUniqueID); }, kGraphDeadline));
}

// The monitor output (what the tray program's viewers picture reads) and the camera are one
// stream to the device: a BGRA reader of the monitor neither fixes the camera's format for a
// YUY2 client that comes while it reads, nor counts as a second start.
TEST(VirtualCameraPipeWire, MonitorReaderLeavesTheCameraFormatFreeAndCountsAsOneStream) {
    VELMORA_REQUIRE_PIPEWIRE("velmora-tests-probe");
    VELMORA_REQUIRE_GST_LAUNCH();

    platform::PipeWireVirtualCameraHost host;  // outlives the published device
    VelmoraDeviceSource::Dependencies dependencies;
    dependencies.producer.cameras =
        std::make_shared<platform::PipeWireCameraSystem>("velmora-tests");
    const auto source = VelmoraDeviceSource::create("Velmora Test", std::move(dependencies));
    std::atomic<int> stopsSeen{0};
    source->setOnStoppedStreaming([&stopsSeen] { ++stopsSeen; });
    std::string error;
    ASSERT_TRUE(source->addTo(host, &error)) << error;
    const std::string monitorName = platform::VirtualCameraIdentity::monitorNodeName;
    ASSERT_TRUE(test::waitForNode(monitorName)) << "the monitor output never showed up";

    // The monitor reader asks for 150 frames against the client's 30, so it keeps reading for the
    // whole time the client runs.
    test::Process monitor(
        test::gstReadArgs(monitorName, 150, "video/x-raw,format=BGRA,width=1280,height=720"));
    ASSERT_TRUE(monitor.started());
    // The monitor alone must start the stream, which puts the count at 1 before the client
    // arrives.
    ASSERT_TRUE(waitFor([&] { return source->streamingCounter() == 1; }, kGraphDeadline))
        << "the monitor's reader never started the stream";

    test::Process client(
        test::gstReadArgs(kDeviceUniqueID, 30, "video/x-raw,format=YUY2,width=1280,height=720"));
    ASSERT_TRUE(client.started());
    std::uint32_t mostStarts = 0;
    // Keeps the highest counter seen across both waits. A peak of 1 shows that the YUY2 client
    // joined the running stream rather than starting a second one.
    const auto countStarts = [&] { mostStarts = std::max(mostStarts, source->streamingCounter()); };
    int status = -1;
    ASSERT_TRUE(test::waitForExit(client, &status, 60s, countStarts)) << "the client hangs";
    EXPECT_EQ(status, 0) << "the YUY2 client was refused";
    int monitorStatus = -1;
    // Waiting on the monitor after the client keeps countStarts sampling until both readers are
    // done.
    ASSERT_TRUE(test::waitForExit(monitor, &monitorStatus, 60s, countStarts))
        << "the monitor's reader hangs";
    EXPECT_EQ(monitorStatus, 0);
    EXPECT_EQ(mostStarts, 1u) << "the two nodes counted as two starts";
    EXPECT_TRUE(waitFor([&] { return stopsSeen.load() == 1; }, kGraphDeadline))
        << "the device source never saw the stream stop";

    source->frameProducer().stop();
    source->removeFromHost();
    EXPECT_TRUE(waitFor([&] { return !test::graphHasNode(monitorName); }, kGraphDeadline));
}

}  // namespace
}  // namespace velmora::cameraext
