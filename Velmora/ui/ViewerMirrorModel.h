#pragma once

#include <QImage>
#include <QObject>

#include "Velmora/core/pictures/FrameFeed.h"

namespace velmora {
class ViewerMirror;
}

namespace velmora::ui {

// What viewers see, as the viewers preview reads it: whether the mirror receives frames, whether
// its pictures are flipped horizontally, and its newest frame (latestImage(), or the image source
// "image://frame/viewers").
// Main thread only, but for latestImage(); the mirror must outlive this object.
class ViewerMirrorModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isReceiving READ isReceiving NOTIFY isReceivingChanged)
    // Its frames, for the picture item (Picture { source: ViewerMirror.frames }).
    Q_PROPERTY(velmora::FrameFeed* frames READ frames CONSTANT)
    Q_PROPERTY(bool mirrored READ mirrored WRITE setMirrored NOTIFY mirroredChanged)

public:
    explicit ViewerMirrorModel(ViewerMirror& mirror, QObject* parent = nullptr);

    [[nodiscard]] bool isReceiving() const;
    [[nodiscard]] FrameFeed* frames() const;
    [[nodiscard]] bool mirrored() const { return mirrored_; }
    void setMirrored(bool mirrored);
    // The newest frame viewers see; a null image when there is none. Any thread.
    [[nodiscard]] QImage latestImage() const;

signals:
    void isReceivingChanged();
    void mirroredChanged();

private:
    ViewerMirror& mirror_;
    bool mirrored_ = false;
};

}  // namespace velmora::ui
