#pragma once

#include <memory>
#include <string>

#include "platform/VirtualCameraHost.h"
#include "platform/VirtualCameraIdentity.h"

namespace velmora::cameraext {

class VelmoraDeviceSource;

// The virtual camera's one video stream: its identity and single format (BGRA 1280x720 at a
// frame duration of 1/30 s), and the host's stream client of the device. A start or stop from the
// host becomes a counted start or stop of the device source; both report success.
//
// Nothing on Linux can ask for another format: the PipeWire node offers exactly one, so the
// format index is settled inside the graph. setActiveFormatIndex keeps the rule for a request
// above 0 (one error line, the index stays 0).
//
// Any thread; the host calls startStream and stopStream on its client queue. It holds the device
// source weakly: a call after the device source is gone does nothing.
class VelmoraStreamSource final : public platform::VirtualCameraHost::StreamClient {
public:
    static constexpr int kWidth = platform::VirtualCameraIdentity::width;
    static constexpr int kHeight = platform::VirtualCameraIdentity::height;
    // The frame duration as a fraction: 1/30 s.
    static constexpr int kFrameDurationValue = 1;
    static constexpr int kFrameDurationTimescale = 30;

    explicit VelmoraStreamSource(std::weak_ptr<VelmoraDeviceSource> deviceSource);

    [[nodiscard]] const std::string& uniqueID() const;
    [[nodiscard]] const std::string& localizedName() const;
    // The pixel format's four-character code, "BGRA".
    [[nodiscard]] const std::string& pixelFormat() const;
    [[nodiscard]] int width() const { return kWidth; }
    [[nodiscard]] int height() const { return kHeight; }

    // Always 0.
    [[nodiscard]] int activeFormatIndex() const { return 0; }
    // A request above 0 logs "Velmora: invalid active format index" to the default log; nothing
    // changes either way. Always succeeds.
    bool setActiveFormatIndex(int index);

    // True for every client.
    [[nodiscard]] bool authorizedToStartStream() const { return true; }

    void startStream() override;
    void stopStream() override;
    // Tells the device source, which tells its owner (see VelmoraDeviceSource::setOnLost).
    void deviceLost(const std::string& reason) override;

private:
    const std::weak_ptr<VelmoraDeviceSource> deviceSource_;
};

}  // namespace velmora::cameraext
