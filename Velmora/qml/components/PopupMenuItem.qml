import QtQuick
import QtQuick.Controls.Basic
import Velmora

// An item of the kit's menus, in a desktop menu's rhythm: 24 points high, a leading column with
// the item's symbol (or the check mark of a checked item) that every item of a menu shares when
// any needs it, the text, and a chevron when it opens a submenu. The item under the pointer or
// the keyboard is washed in coral; a disabled one is drawn in the tertiary text colour. A hidden
// item takes no room.
MenuItem {
    id: control

    // A symbol name drawn before the text, or empty.
    property string symbol
    property color tint: Colors.textPrimary

    // The menu keeps the leading column when any of its items has a symbol or a check mark.
    readonly property bool symbolColumn: (control.menu as PopupMenu)?.symbolColumn === true
    readonly property color inkColor: control.enabled ? control.tint : Colors.textTertiary

    implicitWidth: control.leftPadding + control.implicitContentWidth + control.rightPadding
    implicitHeight: 24
    height: control.visible ? control.implicitHeight : 0
    leftPadding: 8
    // A submenu's chevron, 6 in from the trailing edge, and air between its glyph's box and the
    // text.
    rightPadding: control.subMenu && control.arrow ? 6 + control.arrow.width + 4 : 12
    topPadding: 0
    bottomPadding: 0
    spacing: 6
    font.pixelSize: 13

    // Offered to screen readers by its text; their Press triggers it as a click does, and a
    // disabled item says so.
    Accessible.role: Accessible.MenuItem
    Accessible.name: control.text

    indicator: null
    contentItem: Item {
        implicitWidth: (control.symbolColumn ? leading.width + control.spacing : 0)
                       + label.implicitWidth
        implicitHeight: label.implicitHeight

        Item {
            id: leading

            width: 16
            height: parent.height
            visible: control.symbolColumn

            Icon {
                objectName: "menuItemSymbol"
                anchors.centerIn: parent
                name: control.checked ? "checkmark" : control.symbol
                size: 13
                color: control.inkColor
            }
        }
        Text {
            id: label

            objectName: "menuItemText"
            x: control.symbolColumn ? leading.width + control.spacing : 0
            width: parent.width - label.x
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: control.font
            color: control.inkColor
        }
    }
    arrow: Icon {
        objectName: "submenuArrow"
        x: control.width - width - 6
        y: (control.height - height) / 2
        visible: control.subMenu !== null
        name: "chevron.right"
        size: 14
        color: control.enabled ? Colors.textSecondary : Colors.textTertiary
    }
    background: Rectangle {
        objectName: "menuItemHighlight"
        radius: 4
        color: control.enabled && (control.highlighted || control.down) ? Colors.coralWash
                                                                         : "transparent"
    }
}
