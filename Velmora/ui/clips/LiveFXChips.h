#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>

namespace velmora::ui {

// The LiveFX chip row's rules for QML (singleton `LiveFXChips`, see LiveFXChipRow). Effects are
// the LiveFXEffect values of `import Velmora.Model` (None, then each effect by its name).
//   LiveFXChips.chips(supported, current, hovered) → [{effect, label, symbol, active, highlighted,
//       tint}] in row order (tint: a palette colour name);
//   LiveFXChips.select(effect, wasActive, supported) → the effect to set (None: off), or -1 for
//       "change nothing";
//   LiveFXChips.hover(inside, effect, hovered) → the hovered effect afterwards (None: none);
//   LiveFXChips.hint(restartNeeded) → the hint's English source text.
class LiveFXChips : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE static QVariantList chips(bool supported, int current, int hovered);
    Q_INVOKABLE static int select(int effect, bool wasActive, bool supported);
    Q_INVOKABLE static int hover(bool inside, int effect, int hovered);
    Q_INVOKABLE static QString hint(bool restartNeeded);
};

}  // namespace velmora::ui
