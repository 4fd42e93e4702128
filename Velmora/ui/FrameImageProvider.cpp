/*
 * Serves three live pictures to QML by name: requestImage drops any query after '?', takes the
 * frame from the recording, the camera or the viewers' mirror, scales it to the requested size and
 * reports the final size.
 */
#include "Velmora/ui/FrameImageProvider.h"

#include "Velmora/core/model/Recording.h"
#include "Velmora/ui/CameraSourceModel.h"
#include "Velmora/ui/FrameImage.h"
#include "Velmora/ui/ViewerMirrorModel.h"

namespace velmora::ui {

FrameImageProvider::FrameImageProvider(const CameraSourceModel& camera,
                                       const ViewerMirrorModel& viewers, const Recording& recording)
    : QQuickImageProvider(QQuickImageProvider::Image),
      camera_(camera),
      viewers_(viewers),
      recording_(recording) {}

QImage FrameImageProvider::requestImage(const QString& id, QSize* size,
                                        const QSize& requestedSize) {
    // Only the part before '?' names the picture, so "camera?2" and "camera?3" read the same frame
    // while QML treats them as different images.
    const QString name = id.section(QLatin1Char('?'), 0, 0);
    QImage image;
    if (name == QLatin1String("first")) {
        image = frameImage(recording_.firstFrame());
    } else if (name == QLatin1String("camera")) {
        image = camera_.latestImage();
    } else if (name == QLatin1String("viewers")) {
        image = viewers_.latestImage();
    }
    // An invalid or empty requested size keeps the source size; otherwise a 1920x1080 frame asked
    // at 320x320 becomes 320x180.
    if (!image.isNull() && requestedSize.isValid() && !requestedSize.isEmpty()) {
        image = image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    if (size != nullptr) {
        *size = image.size();
    }
    return image;
}

}  // namespace velmora::ui
