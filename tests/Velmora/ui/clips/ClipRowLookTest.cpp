/*
 * Tests ClipRowLook::of, which turns a clip row's state flags and allowed actions into what the
 * row shows: button role, tap target, background, trailing controls, tags, hover buttons, tints
 * and the context menu. A table of cases pins the flag combinations. A second test checks the pin
 * button's symbol, tint, tilt and help, and the menu's pin and delete entries.
 */
#include "Velmora/ui/clips/ClipRowLook.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

using Inputs = ClipRowLook::Inputs;

// Joins the entry kinds, each followed by a space, so an empty menu gives "" and a three-entry
// menu gives "a b c ".
std::string kinds(const ClipRowLook& look) {
    std::string joined;
    for (const auto& entry : look.contextMenu) {
        joined += std::string(entry.kind) + " ";
    }
    return joined;
}

// Turns all four permissions on over the given state; the "no actions" case leaves them off and
// gets an empty menu.
Inputs allActions(Inputs in) {
    in.canPin = in.canRename = in.canDelete = in.canRestyle = true;
    return in;
}

TEST(ClipRowLookTest, StatesDecideWhatTheRowShowsAndOffers) {
    struct Case {
        const char* name;
        Inputs in;
        bool tappable;
        ClipRowLook::Background background;
        bool trailing;
        bool newTag;
        bool loopMark;
        // The same flag covers both buttons, since the loop checks renameShown and deleteShown
        // against it.
        bool buttonsShown;  // rename and delete
        bool pinShown;
        const char* menu;
    };
    // Traced through the table: renaming overrides hover and focus, giving the Renaming background
    // with no trailing area, tags or buttons. Processing keeps the hover background but stops
    // tapping and drops loopStyle from the menu. Hover and keyboard focus both show the rename,
    // delete and pin buttons. At rest, the pin shows only when the clip is pinned.
    const Case cases[] = {
        {"resting", allActions({}), true, ClipRowLook::Background::Clear, true, false, false, false,
         false, "rename loopStyle pin divider delete "},
        {"hovered", allActions({.hovering = true}), true, ClipRowLook::Background::Hover, true,
         false, false, true, true, "rename loopStyle pin divider delete "},
        {"keyboard on it", allActions({.focused = true}), true, ClipRowLook::Background::Clear,
         true, false, false, true, true, "rename loopStyle pin divider delete "},
        {"keyboard on it while renaming", allActions({.isRenaming = true, .focused = true}), true,
         ClipRowLook::Background::Renaming, false, false, false, false, false,
         "rename loopStyle pin divider delete "},
        {"new, active, pinned", allActions({.isActive = true, .isNew = true, .isPinned = true}),
         true, ClipRowLook::Background::Clear, true, true, true, false, true,
         "rename loopStyle pin divider delete "},
        {"renaming", allActions({.isNew = true, .isRenaming = true, .hovering = true}), true,
         ClipRowLook::Background::Renaming, false, false, false, false, false,
         "rename loopStyle pin divider delete "},
        {"processing",
         allActions({.isActive = true, .isNew = true, .isProcessing = true, .hovering = true}),
         false, ClipRowLook::Background::Hover, false, false, false, false, false,
         "rename pin divider delete "},
        {"no actions", Inputs{.isPinned = true, .hovering = true}, true,
         ClipRowLook::Background::Hover, true, false, false, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ClipRowLook look = ClipRowLook::of(c.in);
        // In every case only renaming takes the button role away.
        EXPECT_EQ(look.isButton, !c.in.isRenaming);
        EXPECT_EQ(look.tappable, c.tappable);
        EXPECT_EQ(look.background, c.background);
        EXPECT_EQ(look.showsTrailing, c.trailing);
        EXPECT_EQ(look.showsNewTag, c.newTag);
        EXPECT_EQ(look.showsLoopMark, c.loopMark);
        EXPECT_EQ(look.renameShown, c.buttonsShown);
        EXPECT_EQ(look.deleteShown, c.buttonsShown);
        EXPECT_EQ(look.pinShown, c.pinShown);
        EXPECT_EQ(look.hasRenameButton, c.trailing && c.in.canRename);
        // The loop style opens a menu exactly when restyling is allowed, whatever the other flags.
        EXPECT_EQ(look.styleIsMenu, c.in.canRestyle);
        EXPECT_EQ(kinds(look), c.menu);
    }
}

TEST(ClipRowLookTest, PinAndHoverButtonsFollowTheirFlags) {
    const ClipRowLook pinned = ClipRowLook::of(allActions({.isPinned = true}));
    EXPECT_EQ(pinned.pinSymbol, "pin.fill");
    EXPECT_EQ(pinned.pinTint, "coral");
    EXPECT_EQ(pinned.pinTilt, 0);
    EXPECT_EQ(pinned.pinHelp, "Unpin (%1 go-to)");
    // Index 2 is the pin entry in the full menu "rename loopStyle pin divider delete". The pinned
    // wording has no %1 placeholder, though the pinned help text does.
    EXPECT_EQ(pinned.contextMenu[2],
              (ClipRowLook::MenuEntry{"pin", "Unpin go-to clip", "", false}));

    const ClipRowLook unpinned = ClipRowLook::of(allActions({.hovering = true}));
    EXPECT_EQ(unpinned.pinSymbol, "pin");
    EXPECT_EQ(unpinned.pinTint, "textSecondary");
    // Only the unpinned pin is tilted, by 32; the pinned one stands at 0.
    EXPECT_EQ(unpinned.pinTilt, 32);
    EXPECT_EQ(unpinned.pinHelp, "Pin as %1 go-to");
    EXPECT_EQ(unpinned.contextMenu[2],
              (ClipRowLook::MenuEntry{"pin", "Pin as %1 go-to", "", false}));
    // Deleting is the one destructive entry, the only one with a symbol.
    EXPECT_EQ(unpinned.contextMenu.back(),
              (ClipRowLook::MenuEntry{"delete", "Delete", "trash", true}));

    const ClipRowLook pointed = ClipRowLook::of(allActions(
        {.hovering = true, .pinHovering = true, .renameHovering = true, .deleteHovering = true}));
    // Hovering a button raises its tint to textPrimary, except delete, which turns danger. The
    // unpinned look, without those hovers, keeps both at textSecondary.
    EXPECT_EQ(pointed.pinTint, "textPrimary");
    EXPECT_EQ(pointed.renameTint, "textPrimary");
    EXPECT_EQ(pointed.deleteTint, "danger");
    EXPECT_EQ(unpinned.renameTint, "textSecondary");
    EXPECT_EQ(unpinned.deleteTint, "textSecondary");
}

}  // namespace
}  // namespace velmora
