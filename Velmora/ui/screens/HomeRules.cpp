/*
 * Converts the plain numbers and strings that QML passes into the core's enums and values, calls
 * the core home-screen rules, and returns their results as string names, string-keyed maps and
 * points. Every method is const and keeps no state, so calls may come in any order. Enum numbers
 * outside the known range do not reach the core: a lifecycle state is logged and read as Healthy,
 * and an app mode is read as Idle. Enum results leave as lower-camel names, and palette colours
 * leave as their integer values.
 */
#include "Velmora/ui/screens/HomeRules.h"

#include <QDebug>

#include "Velmora/core/screens/CameraStatusLine.h"
#include "Velmora/core/screens/ClipListFit.h"
#include "Velmora/core/screens/EngineBanner.h"
#include "Velmora/core/screens/PipGeometry.h"
#include "Velmora/core/screens/ViewersCard.h"

namespace velmora {

namespace {

EngineState engineState(int value) {
    // The check relies on the enum being contiguous from UpdatePending to Updating. For example, a
    // value of -1 or one past Updating is logged and treated as Healthy, so the banner and status
    // line still draw something.
    if (value < static_cast<int>(EngineState::UpdatePending) ||
        value > static_cast<int>(EngineState::Updating)) {
        qWarning("HomeRules: no lifecycle state %d", value);
        return EngineState::Healthy;
    }
    return static_cast<EngineState>(value);
}

// layerName and layerNamed convert in both directions for Inset and ShowButton. None maps to
// "none".
QString layerName(ViewersCard::ViewersLayer layer) {
    switch (layer) {
        case ViewersCard::ViewersLayer::Inset:
            return QStringLiteral("inset");
        case ViewersCard::ViewersLayer::ShowButton:
            return QStringLiteral("showButton");
        case ViewersCard::ViewersLayer::None:
            break;
    }
    return QStringLiteral("none");
}

ViewersCard::ViewersLayer layerNamed(const QString& name) {
    // Only the two named layers are tried, so "none", an empty string or a misspelt name all come
    // back as None.
    for (const auto layer :
         {ViewersCard::ViewersLayer::Inset, ViewersCard::ViewersLayer::ShowButton}) {
        if (layerName(layer) == name) {
            return layer;
        }
    }
    return ViewersCard::ViewersLayer::None;
}

// These strings are the kind values listed for banner() in the header, which QML compares against.
QString bannerKind(EngineBanner::Kind kind) {
    switch (kind) {
        case EngineBanner::Kind::UpdateReady:
            return QStringLiteral("updateReady");
        case EngineBanner::Kind::UpdateRow:
            return QStringLiteral("updateRow");
        case EngineBanner::Kind::UpdateUrgent:
            return QStringLiteral("updateUrgent");
        case EngineBanner::Kind::Updating:
            return QStringLiteral("updating");
        case EngineBanner::Kind::RestartNeeded:
            return QStringLiteral("restartNeeded");
        case EngineBanner::Kind::None:
            break;
    }
    return QStringLiteral("none");
}

QString bannerAction(EngineBanner::Action action) {
    switch (action) {
        case EngineBanner::Action::OpenEngineUpdate:
            return QStringLiteral("engineUpdate");
        case EngineBanner::Action::OpenSettings:
            return QStringLiteral("settings");
        case EngineBanner::Action::None:
            break;
    }
    return QStringLiteral("none");
}

}  // namespace

QVariantMap HomeRules::banner(int lifecycleState, bool cameraOccupied, bool updateStarted) const {
    const auto b =
        EngineBanner::forState(engineState(lifecycleState), cameraOccupied, updateStarted);
    // Colours are cast to their PaletteColor numbers, and ink comes from the banner's own ink()
    // rather than a separate rule here.
    return {{QStringLiteral("kind"), bannerKind(b.kind)},
            {QStringLiteral("text"), b.text},
            {QStringLiteral("symbol"), b.symbol},
            {QStringLiteral("color"), static_cast<int>(b.color)},
            {QStringLiteral("ink"), static_cast<int>(b.ink())},
            {QStringLiteral("action"), bannerAction(b.action)}};
}

bool HomeRules::updateStartedAfterChange(bool updateStarted, int lifecycleState) const {
    // The new value of the flag is decided in the core. This wrapper only validates the lifecycle
    // number the same way banner() does.
    return EngineBanner::updateStartedAfterChange(updateStarted, engineState(lifecycleState));
}

bool HomeRules::updateStartedAfterUpdateNow(int lifecycleState) const {
    return EngineBanner::updateStartedAfterUpdateNow(engineState(lifecycleState));
}

QVariantMap HomeRules::cameraStatus(int lifecycleState, bool installed) const {
    const auto line = CameraStatusLine::forState(engineState(lifecycleState), installed);
    // "setUp" covers every line kind other than RestartNeeded and Ready.
    QString kind = QStringLiteral("setUp");
    if (line.kind == CameraStatusLine::Kind::RestartNeeded) {
        kind = QStringLiteral("restartNeeded");
    } else if (line.kind == CameraStatusLine::Kind::Ready) {
        kind = QStringLiteral("ready");
    }
    return {{QStringLiteral("kind"), kind},
            {QStringLiteral("text"), line.text},
            {QStringLiteral("symbol"), line.symbol},
            {QStringLiteral("color"), static_cast<int>(line.color)}};
}

QVariantMap HomeRules::viewersCard(bool pipSwapped, bool pipHidden, bool receiving, int appMode,
                                   bool liveFXSupported, int liveFXEffect) const {
    const AppMode mode =
        appMode >= static_cast<int>(AppMode::Idle) && appMode <= static_cast<int>(AppMode::Loop)
            ? static_cast<AppMode>(appMode)
            : AppMode::Idle;
    // LiveFXEffect 0 is "no effect".
    const auto card = ViewersCard::forState(pipSwapped, pipHidden, receiving, mode, liveFXSupported,
                                            liveFXEffect != 0);
    // swapped is true only for the Swapped layout. The layer goes back out by name, and
    // viewersAnimation later parses that name.
    return {{QStringLiteral("swapped"), card.layout == ViewersCard::Layout::Swapped},
            {QStringLiteral("viewersLayer"), layerName(card.viewersLayer)},
            {QStringLiteral("caption"), card.caption}};
}

QString HomeRules::viewersAnimation(bool fromSwapped, const QString& fromLayer, bool toSwapped,
                                    const QString& toLayer) const {
    // The cards are rebuilt from just the layout and layer, with every other field left at its
    // default. Within this call the animation therefore depends only on those two.
    auto card = [](bool swapped, const QString& layer) {
        ViewersCard card;
        card.layout = swapped ? ViewersCard::Layout::Swapped : ViewersCard::Layout::Normal;
        card.viewersLayer = layerNamed(layer);
        return card;
    };
    // Animation values are named in the same way as the other enums here, with None and anything
    // unlisted giving "none".
    switch (ViewersCard::animationBetween(card(fromSwapped, fromLayer), card(toSwapped, toLayer))) {
        case ViewersCard::Animation::Spring:
            return QStringLiteral("spring");
        case ViewersCard::Animation::EaseIn:
            return QStringLiteral("easeIn");
        case ViewersCard::Animation::EaseOut:
            return QStringLiteral("easeOut");
        case ViewersCard::Animation::None:
            break;
    }
    return QStringLiteral("none");
}

int HomeRules::pipCorner(int stored) const {
    // The stored corner is passed to the core unchecked, and the core's normalised value is
    // returned.
    return PipGeometry::normalizedCorner(stored);
}

QPointF HomeRules::pipAnchor(int corner, qreal cardWidth, qreal cardHeight) const {
    // The card's width and height are passed as one brace-built size, and the drag methods below
    // pass dx and dy the same way as an offset.
    return PipGeometry::anchor(corner, {cardWidth, cardHeight});
}

QPointF HomeRules::pipDragOffset(int corner, qreal cardWidth, qreal cardHeight, qreal dx,
                                 qreal dy) const {
    return PipGeometry::dragOffset(corner, {cardWidth, cardHeight}, {dx, dy});
}

int HomeRules::pipCornerAfterDrag(int corner, qreal cardWidth, qreal cardHeight, qreal dx,
                                  qreal dy) const {
    return PipGeometry::cornerAfterDrag(corner, {cardWidth, cardHeight}, {dx, dy});
}

qreal HomeRules::clipListMinimumHeight(int count, qreal pitch, qreal spacing,
                                       qreal emptyHeight) const {
    // The clip-list methods pass their arguments straight through to ClipListFit, with no checking
    // or conversion here.
    return ClipListFit::minimumHeight(count, pitch, spacing, emptyHeight);
}

qreal HomeRules::clipListLeastHeight(int count, qreal pitch, qreal spacing,
                                     qreal emptyHeight) const {
    return ClipListFit::leastHeight(count, pitch, spacing, emptyHeight);
}

qreal HomeRules::clipListShownHeight(qreal room, int count, qreal pitch, qreal spacing) const {
    return ClipListFit::shownHeight(room, count, pitch, spacing);
}

}  // namespace velmora
