import QtQuick
import Velmora

// A small capsule with a word in capitals over a picture ("VIEWERS").
Rectangle {
    id: root

    property string text

    implicitWidth: label.implicitWidth + 8
    implicitHeight: label.implicitHeight + 4
    radius: height / 2
    color: Qt.rgba(0, 0, 0, 0.45)
    Accessible.role: Accessible.StaticText
    Accessible.name: root.text

    Text {
        id: label

        anchors.centerIn: parent
        text: root.text
        textFormat: Text.PlainText
        font: Typeface.font("JetBrainsMono-Bold", 7)
        color: Qt.rgba(1, 1, 1, 0.75)
        Accessible.ignored: true
    }
}
