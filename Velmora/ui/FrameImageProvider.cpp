#include "Velmora/ui/FrameImageProvider.h"

#include "Velmora/core/model/Recording.h"
#include "Velmora/ui/AppStateModel.h"
#include "Velmora/ui/CameraSourceModel.h"
#include "Velmora/ui/FrameImage.h"
#include "Velmora/ui/ViewerMirrorModel.h"

namespace velmora::ui {

FrameImageProvider::FrameImageProvider(AppStateModel& model, const Recording& recording)
    : QQuickImageProvider(QQuickImageProvider::Image), model_(model), recording_(recording) {}

QImage FrameImageProvider::requestImage(const QString& id, QSize* size,
                                        const QSize& requestedSize) {
    const QString name = id.section(QLatin1Char('?'), 0, 0);
    QImage image;
    if (name == QLatin1String("first")) {
        image = frameImage(recording_.firstFrame());
    } else if (name == QLatin1String("camera")) {
        image = model_.cameraSourceModel().latestImage();
    } else if (name == QLatin1String("viewers")) {
        image = model_.viewerMirrorModel().latestImage();
    }
    if (!image.isNull() && requestedSize.isValid() && !requestedSize.isEmpty()) {
        image = image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    if (size != nullptr) {
        *size = image.size();
    }
    return image;
}

}  // namespace velmora::ui
