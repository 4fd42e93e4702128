#pragma once

#include <QImage>
#include <QObject>

#include "Velmora/core/pictures/FrameFeed.h"

namespace velmora {
class CameraSource;
}

namespace velmora::ui {

// The program's own camera as the previews read it: whether frames arrive and whether the picture
// has settled, and its newest frame (latestImage(), or the image source "image://frame/camera").
// Main thread only, but for latestImage(); the camera source must outlive this object.
class CameraSourceModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isReceiving READ isReceiving NOTIFY isReceivingChanged)
    // Its frames, for the picture item (Picture { source: CameraFeed.frames }).
    Q_PROPERTY(velmora::FrameFeed* frames READ frames CONSTANT)
    Q_PROPERTY(bool feedIsClean READ feedIsClean NOTIFY feedIsCleanChanged)

public:
    explicit CameraSourceModel(CameraSource& source, QObject* parent = nullptr);

    [[nodiscard]] bool isReceiving() const;
    [[nodiscard]] FrameFeed* frames() const;
    [[nodiscard]] bool feedIsClean() const;
    // The newest camera frame; a null image when there is none. Any thread.
    [[nodiscard]] QImage latestImage() const;

signals:
    void isReceivingChanged();
    void feedIsCleanChanged();

private:
    CameraSource& source_;
};

}  // namespace velmora::ui
