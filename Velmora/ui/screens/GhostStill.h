#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>

#include "Velmora/core/pictures/FrameFeed.h"
#include "Velmora/core/pictures/SinkList.h"
#include "platform/PixelBuffer.h"

namespace velmora {

class FrameSink;

// The first frame of a clip's movie as a still for a Picture item (a frame feed): the studio
// screen's ghost.
//
//   GhostStill { id: ghost; movie: clipUrl }
//   Picture { source: ghost; mirrored: true }
//
// Setting `movie` (a local file URL) once the object is complete starts one decode off the GUI
// thread: the frame shown at kFrameTimeSeconds, turned upright and fitted within kMaxWidth ×
// kMaxHeight. The picture arrives on the GUI thread and goes to every attached sink; a movie that
// cannot be read leaves the ghost empty and says nothing. A later `movie` loads again. A decode
// that ends after the object is gone is dropped.
//
// GUI thread only, but attachSink() and detachSink(), which any thread may call.
// The base is spelt in full: Qt 6.4's QML tooling finds a base class by its name as written.
class GhostStill : public velmora::FrameFeed {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl movie READ movie WRITE setMovie NOTIFY movieChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)

public:
    static constexpr double kFrameTimeSeconds = 0.05;
    static constexpr int kMaxWidth = 640;
    static constexpr int kMaxHeight = 360;

    using Frame = std::shared_ptr<const platform::PixelBuffer>;
    // Decodes the picture of a movie file; null when it cannot. Runs off the GUI thread.
    using Decoder = std::function<Frame(const QString& path)>;
    // Runs work off the GUI thread.
    using Runner = std::function<void(std::function<void()> work)>;

    explicit GhostStill(QObject* parent = nullptr);
    // For tests: another decoder and another runner.
    GhostStill(Decoder decoder, Runner runner, QObject* parent = nullptr);
    ~GhostStill() override;

    [[nodiscard]] const QUrl& movie() const { return movie_; }
    void setMovie(const QUrl& movie);
    [[nodiscard]] bool loaded() const { return frame_ != nullptr; }
    // The decoded picture; null before it arrives.
    [[nodiscard]] const Frame& frame() const { return frame_; }

    void attachSink(std::shared_ptr<FrameSink> sink) override;
    void detachSink(const std::shared_ptr<FrameSink>& sink) override;

    // The default decoder: StillImageGenerator at kFrameTimeSeconds within kMaxWidth × kMaxHeight.
    [[nodiscard]] static Frame decode(const QString& path);

signals:
    void movieChanged();
    void loadedChanged();

private:
    void load();
    void setFrame(Frame frame);

    const Decoder decoder_;
    const Runner runner_;
    QUrl movie_;
    Frame frame_;  // written on the GUI thread under sinksMutex_
    // The load whose result is wanted; an older one that finishes late is ignored.
    std::uint64_t ticket_ = 0;

    std::mutex sinksMutex_;
    SinkList<FrameSink> sinks_;  // guarded by sinksMutex_, as are the writes of frame_
};

}  // namespace velmora
