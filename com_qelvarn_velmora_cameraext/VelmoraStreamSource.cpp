#include "com_qelvarn_velmora_cameraext/VelmoraStreamSource.h"

#include <utility>

#include "com_qelvarn_velmora_cameraext/VelmoraDeviceSource.h"
#include "platform/Log.h"

namespace velmora::cameraext {

VelmoraStreamSource::VelmoraStreamSource(std::weak_ptr<VelmoraDeviceSource> deviceSource)
    : deviceSource_(std::move(deviceSource)) {}

const std::string& VelmoraStreamSource::uniqueID() const {
    static const std::string id = kStreamUniqueID;
    return id;
}

const std::string& VelmoraStreamSource::localizedName() const {
    static const std::string name = kStreamLocalizedName;
    return name;
}

const std::string& VelmoraStreamSource::pixelFormat() const {
    static const std::string format = "BGRA";
    return format;
}

bool VelmoraStreamSource::setActiveFormatIndex(int index) {
    if (index > 0) {
        platform::Log::defaultLog("Velmora: invalid active format index");
    }
    return true;
}

void VelmoraStreamSource::startStream() {
    if (const auto deviceSource = deviceSource_.lock()) {
        deviceSource->startStreaming();
    }
}

void VelmoraStreamSource::deviceLost(const std::string& reason) {
    if (const auto deviceSource = deviceSource_.lock()) {
        deviceSource->deviceLost(reason);
    }
}

void VelmoraStreamSource::stopStream() {
    if (const auto deviceSource = deviceSource_.lock()) {
        deviceSource->stopStreaming();
    }
}

}  // namespace velmora::cameraext
