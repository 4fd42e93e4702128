import QtQuick
import Velmora

// The record screen's status chip: a dot and a short word in white on a dark capsule. A pulsing
// dot follows `pulse` (the screen's shared phase); a steady one stays fully opaque.
Rectangle {
    id: root

    property string text
    property color dotColor: Colors.warning
    property bool pulses: false
    property real pulse: 1.0

    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 8
    radius: height / 2
    color: Qt.rgba(0, 0, 0, 0.55)
    Accessible.role: Accessible.StaticText
    Accessible.name: root.text

    Row {
        id: row

        anchors.centerIn: parent
        spacing: 6

        Rectangle {
            objectName: "chipDot"
            anchors.verticalCenter: parent.verticalCenter
            width: 9
            height: 9
            radius: 4.5
            color: root.dotColor
            opacity: root.pulses ? root.pulse : 1.0
        }
        Text {
            objectName: "chipText"
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            textFormat: Text.PlainText
            font: Typeface.font("JetBrainsMono-Bold", 11)
            color: "white"
            Accessible.ignored: true
        }
    }
}
