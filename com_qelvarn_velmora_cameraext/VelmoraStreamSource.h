#pragma once

#include <memory>
#include <string>

#include "platform/VirtualCameraHost.h"

namespace velmora::cameraext {

// The virtual camera's one video stream: the host's stream client of the device. A start or stop
// from the host becomes a counted start or stop of the device's source; both report success.
// Which format a client streams is settled inside the graph, between the client and the node.
//
// Any thread; the host calls startStream and stopStream on its client queue. It holds the device's
// source weakly: a call after it is gone does nothing.
class VelmoraStreamSource final : public platform::VirtualCameraHost::StreamClient {
public:
    // What the stream's starts, stops and loss drive: the device's source (VelmoraDeviceSource).
    class Device {
    public:
        virtual ~Device() = default;
        virtual void startStreaming() = 0;
        virtual void stopStreaming() = 0;
        virtual void deviceLost(const std::string& reason) = 0;
    };

    explicit VelmoraStreamSource(std::weak_ptr<Device> device);

    void startStream() override;
    void stopStream() override;
    // Tells the device's source, which tells its owner (see VelmoraDeviceSource::setOnLost).
    void deviceLost(const std::string& reason) override;

private:
    const std::weak_ptr<Device> device_;
};

}  // namespace velmora::cameraext
