#pragma once

// The virtual camera as the whole system knows it: its identity, which the tray program uses to
// find the camera the daemon publishes (and every camera list uses to leave it out), and its one
// format, 32-bit BGRA frames of 1280 × 720 at 30 per second. Defined here and nowhere else.
namespace velmora::platform::VirtualCameraIdentity {

// The device's unique ID, also the PipeWire node.name of the published camera.
inline constexpr const char* deviceUniqueID = "5E1F0A2B-0001-4000-A000-7B3D9E4F6A02";
// node.name of the camera's monitor output: the same pictures, in BGRA only, on a node that is no
// camera ("Stream/Output/Video", no media.role), so that no call application lists it. The tray
// program's viewers picture reads it, and so never fixes or blocks the camera's format.
inline constexpr const char* monitorNodeName = "5E1F0A2B-0001-4000-A000-7B3D9E4F6A02.monitor";
inline constexpr const char* streamUniqueID = "5E1F0A2B-0001-4000-A000-7B3D9E4F6A03";
inline constexpr const char* streamLocalizedName = "Velmora.Video";

inline constexpr int width = 1280;
inline constexpr int height = 720;
inline constexpr int framesPerSecond = 30;

}  // namespace velmora::platform::VirtualCameraIdentity
