/*
 * Checks hotkeyNotice, which picks the line shown under a shortcut row from three inputs: a
 * refusal made while recording, the registration outcome, and the shortcut's display text.
 */
#include "Velmora/core/hotkeys/HotkeyNotice.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Outcome = HotkeyRegistration::Outcome;

TEST(HotkeyNoticeTest, TheRowSaysWhyItsShortcutDoesNothing) {
    struct Case {
        const char* what;
        QString refusal;
        HotkeyRegistration registration;
        QString notice;
    };
    const QString refused = QStringLiteral("\"Ö\" can't be part of a shortcut. Try another key.");
    // A working registration gives an empty notice, and each other outcome has its own sentence;
    // SameAsAction names the conflicting action by its title. A non-empty refusal wins over any
    // outcome, as the last row shows with HeldElsewhere.
    const Case cases[] = {
        {"working", {}, {Outcome::Working, std::nullopt}, {}},
        {"held by another program",
         {},
         {Outcome::HeldElsewhere, std::nullopt},
         "Another program holds Ctrl+Alt+L, so it does nothing here. Pick another shortcut."},
        {"taken by another action",
         {},
         {Outcome::SameAsAction, HotkeyAction::FreezeFX},
         "Ctrl+Alt+L is already the shortcut for \"Freeze live camera\". Pick another."},
        {"refused otherwise",
         {},
         {Outcome::Refused, std::nullopt},
         "Ctrl+Alt+L could not be set up. Pick another shortcut."},
        {"a key refused while recording comes first",
         refused,
         {Outcome::HeldElsewhere, std::nullopt},
         refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hotkeyNotice(c.refusal, c.registration, QStringLiteral("Ctrl+Alt+L")), c.notice);
    }
}

}  // namespace
}  // namespace velmora
