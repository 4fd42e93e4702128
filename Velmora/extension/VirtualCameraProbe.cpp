/*
 * Answers whether the virtual camera is published or in use by asking platform::VirtualCameraNode.
 * The asynchronous form runs the blocking test on the probe's own serial queue and posts the
 * answer back through the main queue.
 */
#include "Velmora/extension/VirtualCameraProbe.h"

#include "Velmora/runtime/MainQueue.h"
#include "platform/pipewire/VirtualCameraNode.h"

namespace velmora {

VirtualCameraProbe::VirtualCameraProbe(MainQueue& mainQueue, std::chrono::milliseconds timeout)
    : mainQueue_(mainQueue), timeout_(timeout), queue_("com.qelvarn.velmora.camprobe") {}

VirtualCameraProbe::~VirtualCameraProbe() = default;

bool VirtualCameraProbe::isVirtualCameraPublished(std::chrono::milliseconds timeout) {
    return platform::VirtualCameraNode::isPublished(timeout);
}

bool VirtualCameraProbe::isVirtualCameraInUse(std::chrono::milliseconds timeout) {
    return platform::VirtualCameraNode::isRunning(timeout);
}

void VirtualCameraProbe::isVirtualCameraPublishedAsync(std::function<void(bool)> done) {
    // The work captures this; queue_ is the last member, so it is destroyed before the members the
    // work reads.
    queue_.async([this, done = std::move(done)]() mutable {
        const bool published = isVirtualCameraPublished(timeout_);
        mainQueue_.async([done = std::move(done), published] { done(published); });
    });
}

}  // namespace velmora
