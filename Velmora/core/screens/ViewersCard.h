#pragma once

#include <QString>

#include "Velmora/core/model/AppMode.h"

namespace velmora {

// How the home screen's viewers card arranges the user's camera and what viewers see. The
// viewers' picture is large only when the user swapped it in and it is shown and arriving; a
// hidden or silent viewers' picture always leaves the camera filling the card. A plain value.
struct ViewersCard {
    enum class Layout {
        Normal,   // the camera fills the card
        Swapped,  // what viewers see fills the card, the camera is the inset
    };
    // What lies over the camera in the normal layout (the swapped layout always has the inset).
    enum class ViewersLayer {
        None,        // nothing until the viewers' picture arrives
        Inset,       // the viewers' picture as the inset
        ShowButton,  // the user hid it: the button that shows it again
    };

    Layout layout = Layout::Normal;
    ViewersLayer viewersLayer = ViewersLayer::None;
    QString caption;  // in the current language; empty for none (and in the swapped layout)

    // How a change of the card is drawn: the layers that come and go fade, timed by the
    // animation the change calls for.
    enum class Animation {
        None,     // nothing to fade (only the caption may change, and it changes at once)
        Spring,   // a swap: the two layouts cross-fade on the spring
        EaseIn,   // the viewers' picture goes (hidden, or its frames stopped)
        EaseOut,  // the viewers' picture comes back (shown again, or its first frames arrived)
    };

    friend bool operator==(const ViewersCard&, const ViewersCard&) = default;

    // effectOn: a LiveFX effect is chosen.
    [[nodiscard]] static ViewersCard forState(bool pipSwapped, bool pipHidden, bool receiving,
                                              AppMode mode, bool liveFXSupported, bool effectOn);
    // The animation that takes the card from `from` to `to`.
    [[nodiscard]] static Animation animationBetween(const ViewersCard& from, const ViewersCard& to);
};

}  // namespace velmora
