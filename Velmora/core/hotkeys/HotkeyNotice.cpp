#include "Velmora/core/hotkeys/HotkeyNotice.h"

namespace velmora {

// Picks the single line shown under a shortcut: a recording refusal comes first; otherwise the
// message depends on how registering the shortcut turned out.
QString hotkeyNotice(const QString& refusal, const HotkeyRegistration& registration,
                     const QString& shortcut) {
    if (!refusal.isEmpty()) {
        return refusal;
    }
    using Outcome = HotkeyRegistration::Outcome;
    switch (registration.outcome) {
        case Outcome::Working:
            return {};
        case Outcome::HeldElsewhere:
            return QStringLiteral(
                       "Another program holds %1, so it does nothing here. Pick another "
                       "shortcut.")
                .arg(shortcut);
        case Outcome::SameAsAction:
            if (registration.sharedWith) {
                return QStringLiteral("%1 is already the shortcut for \"%2\". Pick another.")
                    .arg(shortcut, hotkeyActionTitle(*registration.sharedWith));
            }
            // A same-as-action outcome with no action named falls through to the general message,
            // as Refused does.
            break;
        case Outcome::Refused:
            break;
    }
    return QStringLiteral("%1 could not be set up. Pick another shortcut.").arg(shortcut);
}

}  // namespace velmora
