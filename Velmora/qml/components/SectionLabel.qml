import QtQuick
import Velmora

// A small caption above a group: an optional symbol and the text in capitals.
Row {
    id: root

    property string text
    // A symbol name; empty for none.
    property string icon

    spacing: 5
    Accessible.role: Accessible.StaticText
    Accessible.name: root.text

    Icon {
        objectName: "sectionIcon"
        anchors.verticalCenter: parent.verticalCenter
        visible: root.icon !== ""
        name: root.icon
        size: 10
        color: Colors.textSecondary
    }
    Text {
        objectName: "sectionText"
        anchors.verticalCenter: parent.verticalCenter
        text: root.text.toUpperCase()
        textFormat: Text.PlainText
        font.pixelSize: 11
        font.weight: Font.DemiBold
        font.letterSpacing: 0.5
        color: Colors.textSecondary
        Accessible.ignored: true
    }
}
