#include "Velmora/core/clips/LibraryTileLook.h"

namespace velmora {

LibraryTileLook LibraryTileLook::of(const Inputs& in) {
    LibraryTileLook look;
    look.coralBorder = in.active;
    look.loopingIcon = in.active;
    look.newBadge = in.isNew;
    look.pinBadge = in.pinned;
    look.pinItemUnpins = in.pinned;
    look.processingLayer = in.processing;
    look.forceTouch = !in.processing;
    look.hoverControls = (in.hovering || in.focused) && !in.renaming && !in.processing;
    look.processingRow = in.processing;
    look.styleMenu = in.canRestyle && !in.processing;
    look.styleSubmenu = in.canRestyle && !in.processing;
    look.nameField = in.renaming;
    // The muted preview plays under the processing layer too; only renaming holds it back.
    look.previewOnHover = in.hovering && !in.renaming;
    return look;
}

}  // namespace velmora
