/*
 * Maps each toast event to what the transition toast shows: a translated title, a style and a
 * symbol. The title comes from a source string picked by titleKey and translated when asked for.
 * The style is taken from the camera mode the event leaves viewers in (chipMode). The symbol is
 * specific to four of the events; the others use their mode style's own symbol.
 */
#include "Velmora/core/model/ToastEvent.h"

#include <QCoreApplication>

#include "Velmora/core/model/AppMode.h"

namespace velmora {

namespace {

// QT_TRANSLATE_NOOP only marks these strings for extraction; title() translates them under the
// same context, which must match for the lookup to find them.
const char* titleKey(ToastEvent event) {
    switch (event) {
        case ToastEvent::Looping:
            return QT_TRANSLATE_NOOP("velmora::ToastEvent", "Looping \u2014 viewers see your clip");
        case ToastEvent::Live:
            return QT_TRANSLATE_NOOP("velmora::ToastEvent", "You're live");
        case ToastEvent::DeferredLive:
            return QT_TRANSLATE_NOOP("velmora::ToastEvent", "Going live when the loop ends");
        case ToastEvent::Warming:
            return QT_TRANSLATE_NOOP("velmora::ToastEvent", "Getting a clean camera image\u2026");
        case ToastEvent::FxFrozen:
            return QT_TRANSLATE_NOOP("velmora::ToastEvent", "Viewers see a frozen frame");
        case ToastEvent::FxOn:
            return QT_TRANSLATE_NOOP("velmora::ToastEvent", "Viewers see the effect");
        case ToastEvent::FxUnfrozen:
            // FxUnfrozen breaks out to the final return, which also answers any value outside the
            // listed cases.
            break;
    }
    return QT_TRANSLATE_NOOP("velmora::ToastEvent", "Viewers see you live again");
}

// Events after which viewers no longer see the live camera (a loop, a frozen frame, an effect)
// take Loop's style; the rest take Live's.
AppMode chipMode(ToastEvent event) {
    switch (event) {
        case ToastEvent::Looping:
        case ToastEvent::FxFrozen:
        case ToastEvent::FxOn:
            return AppMode::Loop;
        case ToastEvent::Live:
        case ToastEvent::DeferredLive:
        case ToastEvent::Warming:
        case ToastEvent::FxUnfrozen:
            break;
    }
    return AppMode::Live;
}

}  // namespace

QString title(ToastEvent event) {
    return QCoreApplication::translate("velmora::ToastEvent", titleKey(event));
}

StateStyle style(ToastEvent event) {
    return style(chipMode(event));
}

QString symbol(ToastEvent event) {
    switch (event) {
        case ToastEvent::DeferredLive:
            return QStringLiteral("timer");
        case ToastEvent::Warming:
            return QStringLiteral("camera.aperture");
        case ToastEvent::FxFrozen:
            return QStringLiteral("snowflake");
        case ToastEvent::FxOn:
            return QStringLiteral("wifi.exclamationmark");
        case ToastEvent::Looping:
        case ToastEvent::Live:
        case ToastEvent::FxUnfrozen:
            break;
    }
    // Looping, Live and FxUnfrozen fall through to their chip mode style's symbol, so Looping
    // shows the Loop mode's symbol.
    return style(event).symbol;
}

}  // namespace velmora
