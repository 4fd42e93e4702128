/*
 * Presents the viewer mirror to QML. It reads the receiving state and frames from the mirror and
 * relays isReceivingChanged, while the flip setting is kept here and pushed to the mirror.
 */
#include "Velmora/ui/ViewerMirrorModel.h"

#include "Velmora/core/capture/ViewerMirror.h"
#include "Velmora/ui/FrameImage.h"

namespace velmora::ui {

ViewerMirrorModel::ViewerMirrorModel(ViewerMirror& mirror, QObject* parent)
    : QObject(parent), mirror_(mirror) {
    connect(&mirror_, &ViewerMirror::isReceivingChanged, this,
            &ViewerMirrorModel::isReceivingChanged);
}

bool ViewerMirrorModel::isReceiving() const {
    return mirror_.isReceiving();
}

void ViewerMirrorModel::setMirrored(bool mirrored) {
    // An unchanged value returns early, so the mirror is not told again and no signal fires.
    if (mirrored == mirrored_) {
        return;
    }
    mirrored_ = mirrored;
    mirror_.setMirrored(mirrored);
    emit mirroredChanged();
}

QImage ViewerMirrorModel::latestImage() const {
    return frameImage(mirror_.latest());
}

FrameFeed* ViewerMirrorModel::frames() const {
    return &mirror_;
}

}  // namespace velmora::ui
