import QtQuick
import QtQuick.Layouts
import Velmora

// A kit button's label: the optional symbol before the text, both in the label's colour and
// size, centred in the button; the text elides when the button is too narrow. With a
// `trailingReserve` (room an overlay takes at the trailing end) the label stays centred while it
// clears the reserve, else it is centred in the room left of it; `centresInRoom` centres it there
// even when it would clear the reserve (buttons stacked together keep one centre line). Decorative:
// the button carries the accessible name.
Item {
    id: root

    property string text
    // A symbol name of the icon table, or empty for a text-only label.
    property string symbol
    property font font
    property color color
    property real trailingReserve: 0
    property bool centresInRoom: false

    readonly property bool clearsReserve: (root.width + row.implicitWidth) / 2
                                          <= root.width - root.trailingReserve
    readonly property real room: root.clearsReserve && !root.centresInRoom
                                 ? root.width : root.width - root.trailingReserve

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight
    Accessible.ignored: true

    RowLayout {
        id: row

        objectName: "labelRow"
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(0, Math.min(row.implicitWidth, root.room))
        x: (root.room - row.width) / 2
        spacing: 6

        Icon {
            objectName: "buttonSymbol"
            visible: root.symbol !== ""
            name: root.symbol
            size: root.font.pixelSize
            color: root.color
        }
        Text {
            objectName: "buttonText"
            Layout.fillWidth: true
            text: root.text
            textFormat: Text.PlainText
            font: root.font
            color: root.color
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            Accessible.ignored: true
        }
    }
}
