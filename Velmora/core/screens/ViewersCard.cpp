/*
 * Builds the viewers card from the picture-in-picture flags, whether viewers' frames arrive, the
 * app mode and the effect state, and picks the fade between two cards. animationBetween compares
 * only layout and viewersLayer, so a change of caption alone animates nothing.
 */
#include "Velmora/core/screens/ViewersCard.h"

#include <QCoreApplication>

namespace velmora {

ViewersCard ViewersCard::forState(bool pipSwapped, bool pipHidden, bool receiving, AppMode mode,
                                  bool liveFXSupported, bool effectOn) {
    ViewersCard card;
    // Swapping needs all three conditions. This early return leaves the caption empty, so the
    // swapped layout never carries one.
    if (pipSwapped && !pipHidden && receiving) {
        card.layout = Layout::Swapped;
        card.viewersLayer = ViewersLayer::Inset;
        return card;
    }
    if (pipHidden) {
        card.viewersLayer = ViewersLayer::ShowButton;
    } else if (receiving) {
        card.viewersLayer = ViewersLayer::Inset;
    }
    if (mode == AppMode::Loop) {
        card.caption = QCoreApplication::translate("velmora::ViewersCard",
                                                   "Live preview — viewers see your loop");
    } else if (liveFXSupported && effectOn) {
        card.caption =
            QCoreApplication::translate("velmora::ViewersCard", "Viewers see the effect");
    }
    return card;
}

ViewersCard::Animation ViewersCard::animationBetween(const ViewersCard& from,
                                                     const ViewersCard& to) {
    if (from.layout != to.layout) {
        return Animation::Spring;
    }
    if (from.viewersLayer == to.viewersLayer) {
        return Animation::None;
    }
    // Hiding puts the show button in the inset's place; showing takes it away again.
    if (to.viewersLayer == ViewersLayer::ShowButton) {
        return Animation::EaseIn;
    }
    if (from.viewersLayer == ViewersLayer::ShowButton) {
        return Animation::EaseOut;
    }
    // Here both layers are None or Inset and they differ. None to Inset eases out as the picture
    // arrives, and Inset to None eases in.
    return to.viewersLayer == ViewersLayer::Inset ? Animation::EaseOut : Animation::EaseIn;
}

}  // namespace velmora
