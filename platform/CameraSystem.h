#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ImageView.h"

namespace velmora::platform {

class SerialQueue;

// A real camera as the camera layer lists it. On PipeWire, uniqueID is the node's "node.name"
// and localizedName its "node.description".
struct CameraDevice {
    std::string uniqueID;
    std::string localizedName;

    friend bool operator==(const CameraDevice&, const CameraDevice&) = default;
};

enum class CameraAuthorization { NotDetermined, Authorized, Denied };

// A captured camera picture shared by reference: the camera layer wrote it once, before handing it
// out, and never writes to it again while anyone holds it; its memory is reused only once the
// last holder lets go.
//
// Any thread; read() may run on several threads at once.
class CapturedFrame {
public:
    virtual ~CapturedFrame() = default;
    [[nodiscard]] virtual int width() const = 0;
    [[nodiscard]] virtual int height() const = 0;
    // Calls reader with the picture; the view is valid only during the call.
    virtual void read(const std::function<void(const ImageView&)>& reader) const = 0;
};

// Writes a picture into memory of its own and shares the result, or gives null when it cannot.
// Called on a camera's thread.
using FrameWriter = std::function<std::shared_ptr<const CapturedFrame>(const ImageView&)>;

// One capture session on one camera (the capture-session stand-in). Frames arrive converted to a
// view the BGRA scaler can read, on the queue given to setFrameHandler; late frames are dropped,
// never queued. The view is valid only during the handler call.
//
// Control calls come from one queue (the owner's session queue).
class CaptureSession {
public:
    using FrameHandler = std::function<void(const ImageView&)>;
    // Runtime errors (the camera vanished, the stream failed) with a description.
    using ErrorHandler = std::function<void(const std::string&)>;

    virtual ~CaptureSession() = default;

    // Makes device the session's input, replacing any earlier one. Returns false with *error set
    // when the input cannot be created (the old input then stays).
    virtual bool setInput(const CameraDevice& device, std::string* error) = 0;
    virtual void removeInput() = 0;
    [[nodiscard]] virtual bool hasInput() const = 0;

    virtual void startRunning() = 0;
    virtual void stopRunning() = 0;
    [[nodiscard]] virtual bool isRunning() const = 0;

    virtual void setFrameHandler(SerialQueue& queue, FrameHandler handler) = 0;
    virtual void setErrorHandler(ErrorHandler handler) = 0;

    // Asks for raw frames as shared pictures rather than views: such frames then reach this
    // handler, on the frame handler's queue, in place of the frame handler (which still gets the
    // others, decoded MJPEG for one). The session keeps only a few such pictures alive at a time
    // (a frame finding none free is dropped like a late one), so a holder lets go of older ones.
    // A session that cannot share frames never calls it.
    using CapturedFrameHandler = std::function<void(std::shared_ptr<const CapturedFrame>)>;
    virtual void setCapturedFrameHandler(CapturedFrameHandler /*handler*/) {}

    // With a captured-frame handler set: a raw frame is first offered to writer, within the
    // camera's cycle, as a view of the camera's own buffer (valid only during the call); the
    // picture writer returns (written once into memory of its own, such as the virtual camera's
    // next buffer) then reaches the handler in place of the session's copy. A writer that
    // returns null leaves the frame to the usual copy. Empty: every frame is copied.
    virtual void setFrameWriter(FrameWriter /*writer*/) {}

    // With a frame writer set: the picture the writer returns goes to handler right there, within
    // the camera's cycle on the camera's thread, instead of to the captured-frame handler on the
    // frame queue, which saves a thread hand-off a frame. The handler must be quick and must not
    // call the session. Frames the writer left to the usual copy still go to the frame queue.
    // Empty: every picture goes to the frame queue. A session that cannot do it never calls it.
    virtual void setWrittenFrameHandler(CapturedFrameHandler /*handler*/) {}

    // A camera whose pictures the session cannot use (too large for it) is refused as soon as its
    // format is agreed: the session says why in its own log, stops and delivers nothing, and
    // refusedInput() holds until the session is started, stopped or given an input again (a new
    // start tries the camera again). handler is then told, on the frame handler's queue. A session
    // that refuses no camera never calls it.
    using RefusalHandler = std::function<void()>;
    virtual void setRefusalHandler(RefusalHandler /*handler*/) {}
    [[nodiscard]] virtual bool refusedInput() const { return false; }
};

// The cameras of the system: discovery, authorisation and sessions. Our own virtual camera is
// never listed.
//
// Any thread.
class CameraSystem {
public:
    virtual ~CameraSystem() = default;

    [[nodiscard]] virtual std::vector<CameraDevice> devices() = 0;
    // The camera the user prefers, when the system knows one.
    [[nodiscard]] virtual std::optional<CameraDevice> preferredDevice() = 0;

    [[nodiscard]] virtual CameraAuthorization authorization() = 0;
    // Asks for access; the answer comes on an unspecified thread.
    virtual void requestAccess(std::function<void(bool granted)> answer) = 0;

    [[nodiscard]] virtual std::unique_ptr<CaptureSession> makeSession() = 0;

    // Cameras connecting and disconnecting: the observer runs on queue (which must outlive the
    // registration) for every camera that appears (connected true) or goes away after the call.
    // The returned token removes it; once removeDeviceObserver() returns no further call starts.
    // A system that cannot see such changes never calls the observer and returns token 0.
    using DeviceObserver = std::function<void(const CameraDevice& device, bool connected)>;
    virtual std::uint64_t addDeviceObserver(SerialQueue& /*queue*/, DeviceObserver /*observer*/) {
        return 0;
    }
    virtual void removeDeviceObserver(std::uint64_t /*token*/) {}
};

}  // namespace velmora::platform
