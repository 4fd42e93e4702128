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

    background: LibraryMenuBackground {}
    // The item that opens the style submenu.
    delegate: MenuItem {
        id: submenuItem

        contentItem: Text {
            leftPadding: 23
            text: submenuItem.text
            textFormat: Text.PlainText
            font: submenuItem.font
            color: Colors.textPrimary
            verticalAlignment: Text.AlignVCenter
        }
    }

    // A menu item with its symbol before the text; it takes no room while hidden.
    component ActionItem: MenuItem {
        id: item

        property string symbol
        property color tint: Colors.textPrimary

        height: item.visible ? item.implicitHeight : 0
        contentItem: Row {
            leftPadding: 4
            spacing: 6

            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: item.symbol
                size: 13
                color: item.tint
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: item.text
                textFormat: Text.PlainText
                font: item.font
                color: item.tint
            }
        }
    }

    ActionItem {
        objectName: "loopItem"
        visible: menu.withLoop
        text: qsTr("Loop this clip")
        symbol: "repeat"
        onTriggered: menu.tile.loop()
    }
    LibraryMenuSeparator {
        visible: menu.withLoop
        height: visible ? implicitHeight : 0
    }
    ActionItem {
        objectName: "renameItem"
        text: qsTr("Rename…")
        symbol: "pencil"
        onTriggered: menu.tile.startRename()
    }
    ActionItem {
        objectName: "pinItem"
        text: menu.tile.look.pinItemUnpins ? qsTr("Unpin go-to clip") : qsTr("Pin as go-to")
        symbol: menu.tile.look.pinItemUnpins ? "pin.slash" : "pin"
        onTriggered: menu.tile.togglePin()
    }
    ActionItem {
        objectName: "exportItem"
        text: qsTr("Export…")
        symbol: "square.and.arrow.up"
        onTriggered: menu.tile.exportRequested()
    }
    LibraryMenuSeparator {}
    ActionItem {
        objectName: "deleteItem"
        text: qsTr("Delete")
        symbol: "trash"
        tint: Colors.danger
        onTriggered: menu.tile.deleteRequested()
    }

    // The style submenu comes and goes with the clip's processing.
    readonly property bool showsStyles: menu.tile.look.styleSubmenu
    readonly property LoopStyleMenu styleMenu: LoopStyleMenu {
        objectName: "styleSubmenu"
        styleName: menu.tile.styleName
        onRestyle: style => menu.tile.restyle(style)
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
