#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointF>
#include <QVariantMap>

namespace velmora {

// The home screen's rules for QML: the engine banner and its flag, the footer's camera status,
// the viewers card's layout and the inset picture's geometry. Enum arguments are the numbers of
// the import Velmora.Model (LifecycleState, AppMode, LiveFXEffect); colours are palette names
// (PaletteColor numbers) to draw with `Colors.resolve(color, Colors.dark)`.
class HomeRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // {kind: "none", "updateReady", "updateRow", "updateUrgent", "updating" or "restartNeeded";
    //  text, symbol, color; action: "none", "engineUpdate" or "settings"}.
    Q_INVOKABLE QVariantMap banner(int lifecycleState, bool cameraOccupied,
                                   bool updateStarted) const;
    Q_INVOKABLE bool updateStartedAfterChange(bool updateStarted, int lifecycleState) const;
    Q_INVOKABLE bool updateStartedAfterUpdateNow(int lifecycleState) const;
    // {kind: "restartNeeded", "ready" or "setUp"; text, symbol, color}.
    Q_INVOKABLE QVariantMap cameraStatus(int lifecycleState, bool installed) const;
    // {swapped: bool, viewersLayer: "none", "inset" or "showButton", caption}.
    Q_INVOKABLE QVariantMap viewersCard(bool pipSwapped, bool pipHidden, bool receiving,
                                        int appMode, bool liveFXSupported, int liveFXEffect) const;
    // How the card is drawn going from one layout to the next: "none", "spring", "easeIn" or
    // "easeOut" (the Motion animation the fading layers use).
    Q_INVOKABLE QString viewersAnimation(bool fromSwapped, const QString& fromLayer, bool toSwapped,
                                         const QString& toLayer) const;

    // The inset picture (centre positions in the card, y down).
    Q_INVOKABLE int pipCorner(int stored) const;
    Q_INVOKABLE QPointF pipAnchor(int corner, qreal cardWidth, qreal cardHeight) const;
    Q_INVOKABLE QPointF pipDragOffset(int corner, qreal cardWidth, qreal cardHeight, qreal dx,
                                      qreal dy) const;
    Q_INVOKABLE int pipCornerAfterDrag(int corner, qreal cardWidth, qreal cardHeight, qreal dx,
                                       qreal dy) const;

    // The clip list's height asked for, its least height and its height in a room (see
    // ClipListFit): `pitch` is a row's height and the spacing after it.
    Q_INVOKABLE qreal clipListMinimumHeight(int count, qreal pitch, qreal spacing,
                                            qreal emptyHeight) const;
    Q_INVOKABLE qreal clipListLeastHeight(int count, qreal pitch, qreal spacing,
                                          qreal emptyHeight) const;
    Q_INVOKABLE qreal clipListShownHeight(qreal room, int count, qreal pitch, qreal spacing) const;
};

}  // namespace velmora
