#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/CameraSystem.h"
#include "platform/Picture.h"
#include "platform/VirtualCameraIdentity.h"

namespace velmora::platform {

// The system's virtual-camera service as the camera daemon sees it: it publishes devices, tells a
// device's stream client when applications start and stop reading it, and takes the frames the
// device sends. On Linux a published device is one PipeWire "Video/Source" camera node
// (node.name = the device's unique ID, node.description = its localized name) offering I420, NV12,
// YUY2, BGRA and BGRx, in that order, at 30 frames per second. Frames are sent as pictures (BGRA
// frames, or camera and decoded pictures); the host writes each once in the format its clients
// took.
//
// Any thread. Stream-client calls arrive on the host's client queue, in order. The host must
// outlive the devices it published.
class VirtualCameraHost {
public:
    struct DeviceSpec {
        std::string uniqueID;
        std::string localizedName;
        int width = VirtualCameraIdentity::width;
        int height = VirtualCameraIdentity::height;
    };

    // What the host calls when applications start or stop the device's stream: startStream when
    // the first one starts, stopStream when the last one stops.
    class StreamClient {
    public:
        virtual ~StreamClient() = default;
        virtual void startStream() = 0;
        virtual void stopStream() = 0;
        // The published device is gone without being withdrawn: the host's connection to the
        // graph broke (PipeWire restarted or crashed, say) or the graph removed the node. Called
        // at most once per device, after the stopStream its clients' loss caused. The device
        // stays a dead handle until its owner destroys it; publishing again is the owner's call.
        virtual void deviceLost(const std::string& /*reason*/) {}
    };

    // A device while it is published. Destroying it withdraws the device; after the destructor
    // returns the stream client is never called again (it waits for a stream-client call already
    // running, unless it runs inside that call).
    class PublishedDevice {
    public:
        virtual ~PublishedDevice() = default;
        // Sends one picture with its presentation time (nanoseconds of CLOCK_MONOTONIC), from one
        // thread at a time (the device's frame clock). A BGRA frame is what every picture means;
        // a camera's or a decoder's picture of the device's size the host converts to the
        // clients' format as it writes it out (so the picture is written once, straight from the
        // camera's buffer into the stream's). The host may keep a reference to the picture until
        // a later one replaces it, and only reads it: the sender must not write to a picture it
        // sent while anyone else holds it. False when nobody reads the stream or the picture does
        // not fit the format; a picture other than a BGRA frame also when the host cannot write
        // it as it is (nothing is sent then: the sender converts it itself).
        virtual bool send(Picture picture, std::int64_t presentationNanos) = 0;
        // Writes a camera picture of the device's size straight into the stream's next buffer,
        // in the clients' format, from the camera's thread; the frame it gives, once sent, goes
        // out as it is. It outlives the device (it then gives null), and gives null whenever it
        // cannot write (nobody streams, no buffer free). Empty: the host cannot.
        [[nodiscard]] virtual FrameWriter frameWriter() { return {}; }
    };

    virtual ~VirtualCameraHost() = default;

    // Publishes a device. Null with *error set when it cannot be added. The client must outlive
    // the returned device.
    [[nodiscard]] virtual std::unique_ptr<PublishedDevice> addDevice(const DeviceSpec& spec,
                                                                     StreamClient& client,
                                                                     std::string* error) = 0;
};

}  // namespace velmora::platform
