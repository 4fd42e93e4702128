import QtQuick
import QtQuick.Controls.Basic
import Velmora
import Velmora.Model

// A library tile's actions: "Rename…", the "Loop style" submenu (not while the clip is
// processing), pin or unpin, "Export…" and "Delete"; the context menu puts "Loop this clip" first.
Menu {
    id: menu

    required property QtObject tile
    property bool withLoop: false

    // A menu item that takes no room while hidden.
    component ActionItem: MenuItem {
        height: visible ? implicitHeight : 0
    }

    ActionItem {
        objectName: "loopItem"
        visible: menu.withLoop
        text: qsTr("Loop this clip")
        onTriggered: menu.tile.loop()
    }
    MenuSeparator {
        visible: menu.withLoop
        height: visible ? implicitHeight : 0
    }
    ActionItem {
        objectName: "renameItem"
        text: qsTr("Rename…")
        onTriggered: menu.tile.startRename()
    }
    ActionItem {
        objectName: "pinItem"
        text: menu.tile.look.pinItemUnpins ? qsTr("Unpin go-to clip") : qsTr("Pin as go-to")
        onTriggered: menu.tile.togglePin()
    }
    ActionItem {
        objectName: "exportItem"
        text: qsTr("Export…")
        onTriggered: menu.tile.exportRequested()
    }
    MenuSeparator {}
    ActionItem {
        objectName: "deleteItem"
        text: qsTr("Delete")
        onTriggered: menu.tile.deleteRequested()
    }

    // The style submenu comes and goes with the clip's processing.
    readonly property bool showsStyles: menu.tile.look.styleSubmenu
    readonly property LibraryStyleMenu styleMenu: LibraryStyleMenu {
        objectName: "styleSubmenu"
        title: qsTr("Loop style")
        current: menu.tile.style
        onChosen: style => menu.tile.restyle(style)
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
            menu.insertMenu(menu.withLoop ? 3 : 1, menu.styleMenu);
        else if (!menu.showsStyles && index >= 0)
            menu.takeMenu(index);
    }

    onShowsStylesChanged: menu.syncStyleMenu()
    Component.onCompleted: menu.syncStyleMenu()
}
