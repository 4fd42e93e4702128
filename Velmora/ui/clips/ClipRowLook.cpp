#include "Velmora/ui/clips/ClipRowLook.h"

namespace velmora {

ClipRowLook ClipRowLook::of(const Inputs& in) {
    ClipRowLook look;
    look.isButton = !in.isRenaming;
    look.tappable = !in.isProcessing;
    look.background = in.isRenaming ? Background::Renaming
                      : in.hovering ? Background::Hover
                                    : Background::Clear;
    look.showsTrailing = !in.isRenaming && !in.isProcessing;
    look.showsNewTag = look.showsTrailing && in.isNew;
    look.showsLoopMark = look.showsTrailing && in.isActive;
    look.hasRenameButton = look.showsTrailing && in.canRename;
    look.hasPinButton = look.showsTrailing && in.canPin;
    look.hasDeleteButton = look.showsTrailing && in.canDelete;
    look.renameShown = look.hasRenameButton && in.hovering;
    look.pinShown = look.hasPinButton && (in.isPinned || in.hovering);
    look.deleteShown = look.hasDeleteButton && in.hovering;
    look.renameTint = in.renameHovering ? "textPrimary" : "textSecondary";
    look.pinTint = in.isPinned ? "coral" : in.pinHovering ? "textPrimary" : "textSecondary";
    look.deleteTint = in.deleteHovering ? "danger" : "textSecondary";
    look.pinSymbol = in.isPinned ? "pin.fill" : "pin";
    look.pinTilt = in.isPinned ? 0 : 32;
    look.pinHelp = in.isPinned ? "Unpin (Ctrl+Alt+L go-to)" : "Pin as Ctrl+Alt+L go-to";
    look.styleIsMenu = in.canRestyle;
    if (in.canRename) {
        look.contextMenu.push_back({"rename", "Rename…", "", false});
    }
    if (in.canRestyle && !in.isProcessing) {
        look.contextMenu.push_back({"loopStyle", "Loop style", "", false});
    }
    if (in.canPin) {
        look.contextMenu.push_back(
            {"pin", in.isPinned ? "Unpin go-to clip" : "Pin as Ctrl+Alt+L go-to", "", false});
    }
    if (in.canDelete) {
        look.contextMenu.push_back({"divider", "", "", false});
        look.contextMenu.push_back({"delete", "Delete", "trash", true});
    }
    return look;
}

}  // namespace velmora
