#pragma once

#include <QObject>

#include <memory>

namespace velmora {

class FrameSink;

// A producer of frames that sinks attach to, and what a picture of the panel is given to show
// (the live camera, what viewers see, a clip's hover video, the studio's ghost). An attached sink
// is handed the feed's newest frame at once (when it has one) and every frame after it, and null
// when the feed has no picture any more, until it is detached. Attaching a sink twice keeps one
// attachment; detaching one that is not attached does nothing. A feed holds its sinks weakly: a
// sink that dies drops out, and a feed that dies lets go of every sink.
//
// Both may be called from any thread; frames may still reach a sink shortly after detachSink()
// returns, on the feed's own thread. The object itself lives on its creating thread like any
// QObject, so that pictures can hold it by a guarded pointer.
class FrameFeed : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void attachSink(std::shared_ptr<FrameSink> sink) = 0;
    virtual void detachSink(const std::shared_ptr<FrameSink>& sink) = 0;
};

}  // namespace velmora
