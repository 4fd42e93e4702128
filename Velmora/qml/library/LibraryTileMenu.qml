import QtQuick
import QtQuick.Controls.Basic
import Velmora
import Velmora.Model

// A library tile's actions: "Rename…", the "Loop style" submenu (not while the clip is
// processing), pin or unpin, "Export…" and "Delete"; the context menu puts "Loop this clip" first.
PopupMenu {
    id: menu

    required property QtObject tile
    property bool withLoop: false

    PopupMenuItem {
        objectName: "loopItem"
        visible: menu.withLoop
        text: qsTr("Loop this clip")
        symbol: "repeat"
        onTriggered: menu.tile.loop()
    }
    PopupMenuSeparator {
        visible: menu.withLoop
        height: visible ? implicitHeight : 0
    }
    PopupMenuItem {
        objectName: "renameItem"
        text: qsTr("Rename…")
        symbol: "pencil"
        onTriggered: menu.tile.startRename()
    }
    PopupMenuItem {
        objectName: "pinItem"
        text: menu.tile.look.pinItemUnpins ? qsTr("Unpin go-to clip") : qsTr("Pin as go-to")
        symbol: menu.tile.look.pinItemUnpins ? "pin.slash" : "pin"
        onTriggered: menu.tile.togglePin()
    }
    PopupMenuItem {
        objectName: "exportItem"
        text: qsTr("Export…")
        symbol: "square.and.arrow.up"
        onTriggered: menu.tile.exportRequested()
    }
    PopupMenuSeparator {}
    PopupMenuItem {
        objectName: "deleteItem"
        text: qsTr("Delete")
        symbol: "trash"
        tint: Colors.danger
        onTriggered: menu.tile.deleteRequested()
    }

    // The style submenu comes and goes with the clip's processing. A choice in it closes this
    // menu first: the restyle starts the processing at once, which takes the submenu out, and a
    // submenu taken out no longer closes the menu it was in.
    readonly property bool showsStyles: menu.tile.look.styleSubmenu
    readonly property LoopStyleMenu styleMenu: LoopStyleMenu {
        objectName: "styleSubmenu"
        styleName: menu.tile.styleName
        onRestyle: style => {
            menu.close();
            menu.tile.restyle(style);
        }
    }

    function styleMenuIndex(): int {
        for (let i = 0; i < menu.count; ++i) {
            if (menu.menuAt(i) === menu.styleMenu)
                return i;
        }
        return -1;
    }

    function syncStyleMenu() {
        const index = menu.styleMenuIndex();
        if (menu.showsStyles && index < 0)
            menu.insertMenu(3, menu.styleMenu);  // after "Rename…"
        else if (!menu.showsStyles && index >= 0)
            menu.takeMenu(index);
    }

    onShowsStylesChanged: menu.syncStyleMenu()
    Component.onCompleted: menu.syncStyleMenu()
}
