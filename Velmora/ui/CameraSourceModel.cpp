/*
 * Exposes the camera source to QML by forwarding its two status signals and reading every property
 * straight from the source, with no cached copy.
 */
#include "Velmora/ui/CameraSourceModel.h"

#include "Velmora/core/capture/CameraSource.h"
#include "Velmora/ui/FrameImage.h"

namespace velmora::ui {

// The camera source's own signals already fire only on a real change.
CameraSourceModel::CameraSourceModel(CameraSource& source, QObject* parent)
    : QObject(parent), source_(source) {
    connect(&source_, &CameraSource::isReceivingChanged, this,
            &CameraSourceModel::isReceivingChanged);
    connect(&source_, &CameraSource::feedIsCleanChanged, this,
            &CameraSourceModel::feedIsCleanChanged);
}

bool CameraSourceModel::isReceiving() const {
    return source_.isReceiving();
}

bool CameraSourceModel::feedIsClean() const {
    return source_.feedIsClean();
}

QImage CameraSourceModel::latestImage() const {
    return frameImage(source_.latest());
}

// Hands out the source itself as its frame feed; the pointer is valid only while the source lives.
FrameFeed* CameraSourceModel::frames() const {
    return &source_;
}

}  // namespace velmora::ui
