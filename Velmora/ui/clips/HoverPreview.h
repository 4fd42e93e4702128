#pragma once

#include <QtQml/qqmlregistration.h>

#include "Velmora/core/clips/HoverPreviewModel.h"

class QQuickItem;

namespace velmora::ui {

// The hover preview model as QML makes it: one per clip tile or row, on the real clock.
//
//   HoverPreview { id: preview }
//   Picture { source: preview.player }
// The base is spelt in full: Qt 6.4's QML tooling finds a base class by its name as written.
class HoverPreview : public velmora::HoverPreviewModel {
    Q_OBJECT
    QML_NAMED_ELEMENT(HoverPreview)

public:
    explicit HoverPreview(QObject* parent = nullptr)
        : HoverPreviewModel(platform::SystemClock::shared(), nullptr, parent) {}

    // The pop-out's card for `owner` (HoverPreviewModel::popoutFrame): beside the window that
    // shows the owner, inside the work area of that window's screen, its own window reaching
    // `margin` past the card. An empty rectangle while the owner is in no window.
    Q_INVOKABLE QRect popoutFrameFor(QQuickItem* owner, int margin) const;
};

}  // namespace velmora::ui
