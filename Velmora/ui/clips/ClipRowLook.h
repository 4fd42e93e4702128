#pragma once

#include <string_view>
#include <vector>

namespace velmora {

// What a clip row shows for its state: which parts are there, which are drawn, in which colours
// (palette colour names), and the entries of its context menu. A value; the row's QML only draws
// it. A "%1" in a text stands for the shortcut of the instant switch as the user has it.
struct ClipRowLook {
    struct Inputs {
        bool isActive = false;
        bool isNew = false;
        bool isPinned = false;
        bool isProcessing = false;
        bool isRenaming = false;
        bool hovering = false;
        // The keyboard is on the row or on one of its controls.
        bool focused = false;
        bool pinHovering = false;
        bool renameHovering = false;
        bool deleteHovering = false;
        // Which actions the creator gave.
        bool canPin = false;
        bool canRename = false;
        bool canDelete = false;
        bool canRestyle = false;
    };

    enum class Background { Clear, Hover, Renaming };

    // A context menu entry: kind is "rename", "loopStyle" (the submenu), "pin", "divider" or
    // "delete"; a symbol name drawn before the text, or empty; a destructive entry is drawn in
    // the danger colour.
    struct MenuEntry {
        std::string_view kind;
        std::string_view text;
        std::string_view symbol;
        bool destructive = false;
        bool operator==(const MenuEntry&) const = default;
    };

    // The row is one button (not while renaming, so clicks reach the name field).
    bool isButton = true;
    // Clicks on the row and on its thumbnail report a tap (the thumbnail reports its own clicks,
    // also while renaming); never while the loop is being rendered.
    bool tappable = true;
    Background background = Background::Clear;
    // The NEW tag, the hover buttons and the loop mark: not while renaming or processing.
    bool showsTrailing = true;
    bool showsNewTag = false;
    bool showsLoopMark = false;
    bool hasRenameButton = false;
    bool hasPinButton = false;
    bool hasDeleteButton = false;
    // The hover buttons keep their place; these say whether they are drawn (scale 1, opacity 1).
    bool renameShown = false;
    bool pinShown = false;
    bool deleteShown = false;
    std::string_view renameTint;
    std::string_view pinTint;
    std::string_view deleteTint;
    std::string_view pinSymbol;
    double pinTilt = 0;  // degrees
    std::string_view pinHelp;
    // The style badge opens the loop-style menu; a plain badge otherwise.
    bool styleIsMenu = false;
    std::vector<MenuEntry> contextMenu;

    [[nodiscard]] static ClipRowLook of(const Inputs& in);
};

}  // namespace velmora
