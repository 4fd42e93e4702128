#pragma once

#include <QPointF>

#include <functional>

namespace velmora {

// Reports presses of the left or right mouse button anywhere on the desktop, in any application.
// XInputClickSource is the real one (X11); tests use a fake.
//
// Main thread only; the handler runs on the main thread.
class OutsideClickSource {
public:
    // `pointer`: where the pointer is when the press is reported, in global coordinates (close to,
    // not always exactly, where it was pressed).
    using Handler = std::function<void(QPointF pointer)>;

    virtual ~OutsideClickSource() = default;

    // Starts reporting to handler, replacing an earlier handler. False when the system offers no
    // way to see other applications' clicks; nothing is reported then.
    virtual bool start(Handler handler) = 0;
    // Stops reporting; harmless when not started.
    virtual void stop() = 0;
};

}  // namespace velmora
