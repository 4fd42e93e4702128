#pragma once

#include <chrono>

namespace velmora::platform {

// The camera daemon's video source node in the PipeWire registry: the node whose node.name is the
// virtual camera's unique ID (PipeWireCameraSystem::kVirtualCameraNodeName). Each call opens its
// own connection, asks the daemon and waits at most `timeout` for its answer; false when no daemon
// answers in time.
// Any thread; blocks.
namespace VirtualCameraNode {

// The node is in the registry.
[[nodiscard]] bool isPublished(std::chrono::milliseconds timeout);
// The node is in the registry and running, that is, some client streams from it.
[[nodiscard]] bool isRunning(std::chrono::milliseconds timeout);

}  // namespace VirtualCameraNode

}  // namespace velmora::platform
