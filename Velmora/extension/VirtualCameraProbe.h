#pragma once

#include <chrono>
#include <functional>

#include "platform/SerialQueue.h"

namespace velmora {

class MainQueue;

// Whether Velmora's virtual camera is published: the camera daemon's video source node, whose
// node.name is the camera's unique ID, is in the PipeWire registry.
//
// isVirtualCameraPublished() may be called from any thread and blocks; the main thread uses
// isVirtualCameraPublishedAsync(). Create and destroy the probe on the main thread; destruction
// drops probes that have not started and waits for the running one.
class VirtualCameraProbe {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{5000};

    explicit VirtualCameraProbe(MainQueue& mainQueue,
                                std::chrono::milliseconds timeout = kDefaultTimeout);
    ~VirtualCameraProbe();

    VirtualCameraProbe(const VirtualCameraProbe&) = delete;
    VirtualCameraProbe& operator=(const VirtualCameraProbe&) = delete;

    // Connects to PipeWire and lists the registry's nodes, waiting at most `timeout` for the
    // daemon's answer. False when no daemon answers in time or no node has the camera's name.
    [[nodiscard]] static bool isVirtualCameraPublished(
        std::chrono::milliseconds timeout = kDefaultTimeout);

    // Whether some client streams from the virtual camera: the node is published and running.
    // Blocks like isVirtualCameraPublished().
    [[nodiscard]] static bool isVirtualCameraInUse(
        std::chrono::milliseconds timeout = kDefaultTimeout);

    // The same test, run on the probe's own queue; `done` gets the answer on the main thread
    // (unless the probe's main queue died first). A caller that may die before the answer
    // arrives hands in a closure that holds it weakly.
    void isVirtualCameraPublishedAsync(std::function<void(bool published)> done);

private:
    MainQueue& mainQueue_;
    const std::chrono::milliseconds timeout_;
    platform::SerialQueue queue_;  // last: its work uses everything above
};

}  // namespace velmora
