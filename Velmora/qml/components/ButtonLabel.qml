import QtQuick
import QtQuick.Layouts
import Velmora

// A kit button's label: the optional symbol before the text, both in the label's colour and
// size, centred in the button; the text elides when the button is too narrow. Decorative: the
// button carries the accessible name.
Item {
    id: root

    property string text
    // A symbol name of the icon table, or empty for a text-only label.
    property string symbol
    property font font
    property color color

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight
    Accessible.ignored: true

    RowLayout {
        id: row

        anchors.centerIn: parent
        width: Math.min(row.implicitWidth, root.width)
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
