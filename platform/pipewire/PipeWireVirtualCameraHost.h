#pragma once

#include <memory>
#include <string>

#include "platform/SerialQueue.h"
#include "platform/VirtualCameraHost.h"

namespace velmora::platform {

// The virtual-camera host on PipeWire: every published device is a VideoSourceNode (media.class
// "Video/Source", node.name = the unique ID, node.description = the localized name, I420, NV12,
// YUY2, BGRA and BGRx in that order at the device's size and 30/1), with a monitor output beside
// it: a node of the class "Stream/Output/Video" without a role, named
// VirtualCameraIdentity::monitorNodeName, that carries the same pictures in BGRA only. Call
// applications list cameras, so they never see the monitor; the tray program's viewers picture
// reads it, so it neither fixes the format the camera's port carries (one at a time: the first
// client's) nor keeps a client that asks for another format out. Each frame is written once per
// node that has clients, in that node's format; the negotiated camera format is logged.
//
// A client starting either node's stream calls the device's startStream when the other has none,
// the last client of both stopping calls stopStream, both on the host's client queue
// "com.qelvarn.velmora.cameraext.client". A node the graph loses (the connection to PipeWire
// broke, say) calls deviceLost there once, after the stopStream its clients' loss caused.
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
