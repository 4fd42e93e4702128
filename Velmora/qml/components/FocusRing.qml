import QtQuick
import Velmora

// The ring around the control the keyboard is on (Tab, Shift+Tab), just outside its shape.
// Place one in a control's background; `shown` follows the control's visual focus.
Rectangle {
    property bool shown: false

    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: -3
    color: "transparent"
    border.width: 2
    border.color: Colors.alpha(Colors.coral, 0.85)
    visible: shown
}
