#pragma once

#include <QQuickImageProvider>

namespace velmora {
class Recording;
}  // namespace velmora

namespace velmora::ui {

class CameraSourceModel;
class ViewerMirrorModel;

// The live pictures for QML as still images: "image://frame/first" (the recording's first frame),
// "image://frame/camera" (the camera's newest frame) and "image://frame/viewers" (the newest
// frame viewers see). An unknown name or a missing frame gives an empty image. A view that wants
// a newer picture asks again with another query, e.g. "image://frame/camera?2".
// Any thread; the camera, the viewers' mirror and the recording must outlive the engine.
class FrameImageProvider final : public QQuickImageProvider {
public:
    FrameImageProvider(const CameraSourceModel& camera, const ViewerMirrorModel& viewers,
                       const Recording& recording);

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

private:
    const CameraSourceModel& camera_;
    const ViewerMirrorModel& viewers_;
    const Recording& recording_;
};

}  // namespace velmora::ui
