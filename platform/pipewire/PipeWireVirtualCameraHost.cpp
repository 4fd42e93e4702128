#include "platform/pipewire/PipeWireVirtualCameraHost.h"

#include <utility>

#include "platform/pipewire/VideoSourceNode.h"

namespace velmora::platform {

class PipeWireVirtualCameraHost::Device final : public VirtualCameraHost::PublishedDevice {
public:
    explicit Device(std::unique_ptr<VideoSourceNode> node) : node_(std::move(node)) {}

    bool send(std::shared_ptr<const PixelBuffer> frame, std::int64_t presentationNanos) override {
        return node_->send(std::move(frame), presentationNanos);
    }
    bool sendCameraFrame(std::shared_ptr<const CapturedFrame> frame,
                         std::int64_t presentationNanos) override {
        return node_->sendCameraFrame(std::move(frame), presentationNanos);
    }
    FrameWriter frameWriter() override { return node_->frameWriter(); }

private:
    std::unique_ptr<VideoSourceNode> node_;
};

PipeWireVirtualCameraHost::PipeWireVirtualCameraHost()
    : clientQueue_("com.qelvarn.velmora.cameraext.client") {}

PipeWireVirtualCameraHost::~PipeWireVirtualCameraHost() = default;

std::unique_ptr<VirtualCameraHost::PublishedDevice> PipeWireVirtualCameraHost::addDevice(
    const DeviceSpec& spec, StreamClient& client, std::string* error) {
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
    config.onLost = [&client](const std::string& reason) { client.deviceLost(reason); };
    // The node's destruction ends these calls before the device is gone, and the client outlives
    // the device, so the handler may borrow it.
    auto node = VideoSourceNode::publish(
        config, clientQueue_,
        [&client](bool streaming) {
            if (streaming) {
                client.startStream();
            } else {
                client.stopStream();
            }
        },
        error);
    if (!node) {
        return nullptr;
    }
    return std::make_unique<Device>(std::move(node));
}

}  // namespace velmora::platform
