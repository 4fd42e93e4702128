/*
 * Gives each toast event its title and symbol. Titles are English source strings marked with
 * QT_TRANSLATE_NOOP and translated only when asked for. Symbols fall back to the symbol of the
 * event's StateStyle.
 */
#include "Velmora/ui/look/ToastLook.h"

#include <QCoreApplication>

#include "Velmora/ui/look/StateStyle.h"

namespace velmora {

namespace {

// Returns the untranslated key and leaves the lookup to title(). The context here must match the
// one passed to translate, or no translation is found.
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
            break;
    }
    // FxUnfrozen, and any value outside the switch, gets the "live again" text.
    return QT_TRANSLATE_NOOP("velmora::ToastEvent", "Viewers see you live again");
}
}  // namespace

// Translated on each call, so a language switched at run time shows on the next title asked for.
QString title(ToastEvent event) {
    return QCoreApplication::translate("velmora::ToastEvent", titleKey(event));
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
    // Looping, Live and FxUnfrozen show their chip's symbol: "repeat" for Looping, and the live
    // radiowaves for the other two.
    return style(event).symbol;
}

}  // namespace velmora
