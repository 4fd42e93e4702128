/*
 * Turns a clip row's state flags into its whole look in one pass: what is laid out, what is drawn,
 * the tints, and the context menu entries. Later fields build on earlier ones. The trailing parts
 * depend on showsTrailing, and each drawn button depends on its has*Button flag, so renaming or
 * processing hides them all at once.
 */
#include "Velmora/ui/clips/ClipRowLook.h"

namespace velmora {

ClipRowLook ClipRowLook::of(const Inputs& in) {
    ClipRowLook look;
    look.isButton = !in.isRenaming;
    look.tappable = !in.isProcessing;
    // Renaming takes precedence over hover, so a row being renamed under the pointer gets the
    // Renaming background.
    look.background = in.isRenaming ? Background::Renaming
                      : in.hovering ? Background::Hover
                                    : Background::Clear;
    look.showsTrailing = !in.isRenaming && !in.isProcessing;
    // For example, a new clip that is processing has showsTrailing false, so its NEW tag is not
    // shown.
    look.showsNewTag = look.showsTrailing && in.isNew;
    look.showsLoopMark = look.showsTrailing && in.isActive;
    look.hasRenameButton = look.showsTrailing && in.canRename;
    look.hasPinButton = look.showsTrailing && in.canPin;
    look.hasDeleteButton = look.showsTrailing && in.canDelete;
    // The keyboard on the row or one of its controls shows its buttons as the pointer does.
    const bool reached = in.hovering || in.focused;
    look.renameShown = look.hasRenameButton && reached;
    // A pinned clip keeps its pin drawn without hover or focus, as long as the row shows trailing
    // parts and canPin is set.
    look.pinShown = look.hasPinButton && (in.isPinned || reached);
    look.deleteShown = look.hasDeleteButton && reached;
    look.renameTint = in.renameHovering ? "textPrimary" : "textSecondary";
    // Pinned coral wins over the pin's own hover tint.
    look.pinTint = in.isPinned ? "coral" : in.pinHovering ? "textPrimary" : "textSecondary";
    look.deleteTint = in.deleteHovering ? "danger" : "textSecondary";
    look.pinSymbol = in.isPinned ? "pin.fill" : "pin";
    look.pinTilt = in.isPinned ? 0 : 32;
    look.pinHelp = in.isPinned ? "Unpin (%1 go-to)" : "Pin as %1 go-to";
    look.styleIsMenu = in.canRestyle;
    if (in.canRename) {
        look.contextMenu.push_back({"rename", "Rename…", "", false});
    }
    // Only the loop style entry also depends on isProcessing; the others follow their can* flags
    // alone.
    if (in.canRestyle && !in.isProcessing) {
        look.contextMenu.push_back({"loopStyle", "Loop style", "", false});
    }
    if (in.canPin) {
        look.contextMenu.push_back(
            {"pin", in.isPinned ? "Unpin go-to clip" : "Pin as %1 go-to", "", false});
    }
    // Delete always comes last, after a divider, with the trash symbol and drawn as destructive.
    if (in.canDelete) {
        look.contextMenu.push_back({"divider", "", "", false});
        look.contextMenu.push_back({"delete", "Delete", "trash", true});
    }
    return look;
}

}  // namespace velmora
