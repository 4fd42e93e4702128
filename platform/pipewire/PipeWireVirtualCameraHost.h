#pragma once

#include <memory>
#include <string>

#include "platform/SerialQueue.h"
#include "platform/VirtualCameraHost.h"

namespace velmora::platform {

// The virtual-camera host on PipeWire: every published device is a VideoSourceNode (media.class
// "Video/Source", node.name = the unique ID, node.description = the localized name, I420, NV12,
// YUY2, BGRA and BGRx in that order at the device's size and 30/1). A client starting the node's
// stream calls the device's startStream, the last client stopping it calls stopStream, both on
// the host's client queue "com.qelvarn.velmora.cameraext.client". A node the graph loses (the
// connection to PipeWire broke, say) calls deviceLost there once, after the stopStream its
// clients' loss caused.
//
// The graph does not pace the frames: the device's own frame clock calls send(), and each send
// drives one graph cycle. The presentation time given to send() reaches the consumer as the pts of
// the buffer's header meta (SPA_META_Header), in nanoseconds of CLOCK_MONOTONIC.
//
// Any thread. Must outlive the devices it published.
class PipeWireVirtualCameraHost final : public VirtualCameraHost {
public:
    PipeWireVirtualCameraHost();
    ~PipeWireVirtualCameraHost() override;

    PipeWireVirtualCameraHost(const PipeWireVirtualCameraHost&) = delete;
    PipeWireVirtualCameraHost& operator=(const PipeWireVirtualCameraHost&) = delete;

    [[nodiscard]] std::unique_ptr<PublishedDevice> addDevice(const DeviceSpec& spec,
                                                             StreamClient& client,
                                                             std::string* error) override;

private:
    class Device;

    SerialQueue clientQueue_;
};

}  // namespace velmora::platform
