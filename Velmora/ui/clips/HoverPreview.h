#pragma once

#include <QtQml/qqmlregistration.h>

#include "Velmora/core/clips/HoverPreviewModel.h"

namespace velmora::ui {

// The hover preview model as QML makes it: one per clip tile or row, on the real clock.
//
//   HoverPreview { id: preview }
//   Picture { source: preview.player }
class HoverPreview : public HoverPreviewModel {
    Q_OBJECT
    QML_NAMED_ELEMENT(HoverPreview)

public:
    explicit HoverPreview(QObject* parent = nullptr)
        : HoverPreviewModel(platform::SystemClock::shared(), nullptr, parent) {}
};

}  // namespace velmora::ui
