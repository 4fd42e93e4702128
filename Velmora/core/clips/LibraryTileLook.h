#pragma once

namespace velmora {

// What one library tile shows for its clip's flags and its own hover and rename state. Pure; any
// thread.
struct LibraryTileLook {
    struct Inputs {
        bool active = false;      // the clip the virtual camera loops
        bool isNew = false;       // marked new
        bool pinned = false;      // the pinned go-to clip
        bool processing = false;  // its loop variant is being rendered
        bool hovering = false;    // the pointer rests on the thumbnail
        bool focused = false;     // the keyboard is on the thumbnail or one of its controls
        bool renaming = false;    // the inline name field is shown
        bool canRestyle = true;   // the tile was given a restyle action
    };

    bool coralBorder = false;      // 2 pt coral border; else the 1 pt hairline
    bool loopingIcon = false;      // "Looping" icon in the name row
    bool newBadge = false;         // "NEW" capsule
    bool pinBadge = false;         // pin badge on the thumbnail
    bool pinItemUnpins = false;    // the pin item reads "Unpin go-to clip"
    bool processingLayer = false;  // dark layer and spinner over the thumbnail
    bool forceTouch = false;       // a press on the thumbnail swells, pops and loops
    bool hoverControls = false;    // gradient, loop button and "More actions" (pointer or keyboard)
    bool processingRow = false;    // progress row in place of the info row
    bool styleMenu = false;        // the style badge opens the style menu; else it is static
    bool styleSubmenu = false;     // the action menus carry the loop-style submenu
    bool nameField = false;        // text field and cancel button in place of the title
    bool previewOnHover = false;   // hovering starts the muted preview

    [[nodiscard]] static LibraryTileLook of(const Inputs& in);

    bool operator==(const LibraryTileLook&) const = default;
};

}  // namespace velmora
