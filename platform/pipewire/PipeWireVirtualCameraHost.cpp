#include "platform/pipewire/PipeWireVirtualCameraHost.h"

#include <utility>

#include "platform/Log.h"
#include "platform/VirtualCameraIdentity.h"
#include "platform/media/OutputPixels.h"
#include "platform/pipewire/VideoSourceNode.h"

namespace velmora::platform {

namespace {

// Both nodes of a device as its stream client sees them: one stream, started when the first node
// has a client and stopped when the last one loses its last, and lost once. Client queue only.
class Streams {
public:
    explicit Streams(VirtualCameraHost::StreamClient& client) : client_(client) {}

    void changed(bool streaming) {
        if (lost_) {
            return;
        }
        if (streaming && streaming_++ == 0) {
            client_.startStream();
        } else if (!streaming && streaming_ > 0 && --streaming_ == 0) {
            client_.stopStream();
        }
    }

    // Either node lost takes the device: what still streams stops first.
    void lost(const std::string& reason) {
        if (lost_) {
            return;
        }
        lost_ = true;
        if (streaming_ > 0) {
            streaming_ = 0;
            client_.stopStream();
        }
        client_.deviceLost(reason);
    }

private:
    VirtualCameraHost::StreamClient& client_;
    int streaming_ = 0;  // nodes with clients
    bool lost_ = false;
};

}  // namespace

class PipeWireVirtualCameraHost::Device final : public VirtualCameraHost::PublishedDevice {
public:
    Device(std::shared_ptr<Streams> streams, std::unique_ptr<VideoSourceNode> camera,
           std::unique_ptr<VideoSourceNode> monitor)
        : streams_(std::move(streams)), camera_(std::move(camera)), monitor_(std::move(monitor)) {}

    // Each node writes the picture once in the format its clients took; a node nobody reads
    // refuses it.
    bool send(Picture picture, std::int64_t presentationNanos) override {
        const bool viewed = monitor_->send(picture, presentationNanos);
        return camera_->send(std::move(picture), presentationNanos) || viewed;
    }
    // The camera's pictures go into the camera node's buffers (the monitor converts from there).
    FrameWriter frameWriter() override { return camera_->frameWriter(); }

private:
    const std::shared_ptr<Streams> streams_;  // the nodes' handlers on the client queue use it
    // Withdrawn monitor first, then the camera: each waits for its handler calls under way.
    std::unique_ptr<VideoSourceNode> camera_;
    std::unique_ptr<VideoSourceNode> monitor_;
};

PipeWireVirtualCameraHost::PipeWireVirtualCameraHost()
    : clientQueue_("com.qelvarn.velmora.cameraext.client") {}

PipeWireVirtualCameraHost::~PipeWireVirtualCameraHost() = default;

std::unique_ptr<VirtualCameraHost::PublishedDevice> PipeWireVirtualCameraHost::addDevice(
    const DeviceSpec& spec, StreamClient& client, std::string* error) {
    // The nodes' destruction ends their calls before the device is gone, and the client outlives
    // the device, so the handlers may borrow it.
    auto streams = std::make_shared<Streams>(client);
    const auto onStreaming = [streams](bool streaming) { streams->changed(streaming); };
    const auto onLost = [streams](const std::string& reason) { streams->lost(reason); };

    VideoSourceNode::Config config;
    config.nodeName = spec.uniqueID;
    config.description = spec.localizedName;
    config.width = spec.width;
    config.height = spec.height;
    // What call applications take, in the order they prefer; a BGRA picture is what every frame
    // means, and a YUV client gets the same picture without a round trip through it.
    using Format = VideoSourceNode::PixelFormat;
    config.formats = {Format::I420, Format::NV12, Format::YUY2, Format::BGRA, Format::BGRx};
    // Their YUV in BT.601 at video levels, declared as such: call applications' camera code
    // reads a camera's YUV as BT.601 whatever the format says, as webcams send it.
    config.yuvMatrix = OutputMatrix::BT601;
    config.onLost = onLost;
    // A node's port carries one format at a time: while its clients stream, a client that takes
    // only another one cannot join. Said once per negotiation, so that a refused client's
    // trouble can be told from the log.
    config.onFormat = [log = Log("com.qelvarn.velmora.pipewire", "VirtualCamera")](Format format) {
        log.info(std::string("The virtual camera streams ") + OutputPixels::name(format) +
                 " to its clients; until they stop, a client that takes only another format "
                 "cannot join");
    };
    auto camera = VideoSourceNode::publish(config, clientQueue_, onStreaming, error);
    if (!camera) {
        return nullptr;
    }

    // The monitor output: the same pictures for the tray program's viewers picture, in the format
    // it draws, on a node no call application lists and whose client never holds the camera's
    // format.
    VideoSourceNode::Config monitor;
    monitor.nodeName = VirtualCameraIdentity::monitorNodeName;
    monitor.description = spec.localizedName + " (monitor)";
    monitor.width = spec.width;
    monitor.height = spec.height;
    monitor.formats = {Format::BGRA};
    monitor.mediaClass = "Stream/Output/Video";
    monitor.mediaRole.clear();
    monitor.onLost = onLost;
    auto monitorNode = VideoSourceNode::publish(monitor, clientQueue_, onStreaming, error);
    if (!monitorNode) {
        return nullptr;
    }
    return std::make_unique<Device>(std::move(streams), std::move(camera), std::move(monitorNode));
}

}  // namespace velmora::platform
