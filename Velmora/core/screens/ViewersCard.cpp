#include "Velmora/core/screens/ViewersCard.h"

#include <QCoreApplication>

namespace velmora {

ViewersCard ViewersCard::forState(bool pipSwapped, bool pipHidden, bool receiving, AppMode mode,
                                  bool liveFXSupported, bool effectOn) {
    ViewersCard card;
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

}  // namespace velmora
