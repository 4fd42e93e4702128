/*
 * Each host callback locks the weak device pointer for one call, so the device's source stays
 * alive until its startStreaming, stopStreaming or deviceLost returns.
 */
#include "com_qelvarn_velmora_cameraext/VelmoraStreamSource.h"

#include <utility>

namespace velmora::cameraext {

VelmoraStreamSource::VelmoraStreamSource(std::weak_ptr<Device> device)
    : device_(std::move(device)) {}

void VelmoraStreamSource::startStream() {
    if (const auto device = device_.lock()) {
        device->startStreaming();
    }
}

void VelmoraStreamSource::deviceLost(const std::string& reason) {
    if (const auto device = device_.lock()) {
        device->deviceLost(reason);
    }
}

void VelmoraStreamSource::stopStream() {
    if (const auto device = device_.lock()) {
        device->stopStreaming();
    }
}

}  // namespace velmora::cameraext
