import QtQuick
import QtQuick.Controls.Basic
import Velmora

// The kit's menu: desktop-sized items (`PopupMenuItem`, `PopupMenuSeparator`) on the palette's
// surface, as wide as its widest item, kept clear of the panel's rounded border. A submenu
// cascades beside its item, on the side where it has room.
Menu {
    id: control

    // Whether any item shows a symbol or can be checked: then every item keeps a leading column.
    readonly property bool symbolColumn: {
        for (let i = 0; i < control.count; ++i) {
            const item = control.itemAt(i);
            if (item && item.visible && ((item.symbol ?? "") !== "" || item.checkable === true))
                return true;
        }
        return false;
    }
    readonly property real widestItem: {
        let widest = 0;
        for (let i = 0; i < control.count; ++i) {
            const item = control.itemAt(i);
            if (item && item.visible)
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
