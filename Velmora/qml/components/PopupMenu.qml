import QtQuick
import QtQuick.Controls.Basic
import Velmora

// The kit's menu: desktop-sized items (`PopupMenuItem`, `PopupMenuSeparator`) on the palette's
// surface, as wide as its widest item, kept clear of the panel's rounded border. A submenu
// cascades beside its item, on the side where it has room; where neither side would have room,
// the menu opens moved over so that one has, and a submenu never covers the menu's labels.
Menu {
    id: control

    // The widest of its submenus: the room one needs beside the menu (0 without submenus).
    function submenuWidth(): real {
        let widest = 0;
        for (let i = 0; i < control.count; ++i) {
            const menu = control.menuAt(i);
            if (menu)
                widest = Math.max(widest, menu.implicitWidth);
        }
        return widest;
    }

    onOpened: {
        const needed = control.submenuWidth();
        const window = control.parent ? control.parent.Window.window : null;
        if (needed === 0 || !window)
            return;
        const left = control.parent.mapToItem(null, control.x, 0).x;
        const leftRoom = left - control.margins;
        const rightRoom = window.width - control.margins - (left + control.implicitWidth);
        if (leftRoom >= needed || rightRoom >= needed)
            return;
        // Over to the left when that leaves room on the right, else over to the right.
        if (left - (needed - rightRoom) >= control.margins)
            control.x -= needed - rightRoom;
        else
            control.x += needed - leftRoom;
    }

    // Whether an item counts: a shown one while the menu is open; while it is closed its items
    // have no place in a window and show none, so each counts (a submenu's width is then known
    // before it opens).
    function counts(item) {
        return !!item && (item.visible || !control.visible);
    }
    // Whether any item shows a symbol or can be checked: then every item keeps a leading column.
    readonly property bool symbolColumn: {
        for (let i = 0; i < control.count; ++i) {
            const item = control.itemAt(i);
            if (control.counts(item) && ((item.symbol ?? "") !== "" || item.checkable === true))
                return true;
        }
        return false;
    }
    readonly property real widestItem: {
        let widest = 0;
        for (let i = 0; i < control.count; ++i) {
            const item = control.itemAt(i);
            if (control.counts(item))
                widest = Math.max(widest, item.implicitWidth);
        }
        return widest;
    }

    implicitWidth: Math.max(control.implicitBackgroundWidth + control.leftInset
                            + control.rightInset,
                            control.widestItem + control.leftPadding + control.rightPadding)
    // The panel's corners are rounded and its border is drawn along its edge.
    margins: 6
    padding: 4
    overlap: 2
    cascade: true
    delegate: PopupMenuItem {}
    // The list of items is what a screen reader offers as the menu, its items inside it.
    contentItem: ListView {
        implicitHeight: contentHeight
        model: control.contentModel
        interactive: Window.window ? contentHeight + control.topPadding + control.bottomPadding
                                     > Window.window.height
                                   : false
        clip: true
        currentIndex: control.currentIndex
        Accessible.role: Accessible.PopupMenu
        Accessible.name: control.title
    }
    background: MenuBackground {}
}
