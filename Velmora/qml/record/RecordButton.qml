import QtQuick
import QtQuick.Controls.Basic
import Velmora

// The record screen's round primary button: a 52-point ring and, in front, the face the state
// gives ("stop", "spinner", "retry", "record" or "disabled", as RecordRules names them).
Button {
    id: control

    property string face: "disabled"
    property color ringColor: Colors.coral
    property string tip

    implicitWidth: 52
    implicitHeight: 52
    padding: 0
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    opacity: control.enabled ? 1.0 : 0.45
    Accessible.name: control.tip
    // Return and Enter activate as Space does.
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    background: Item {
        FocusRing {
            radius: 29
            shown: control.visualFocus
        }
    }
    contentItem: Item {
        Rectangle {
            objectName: "ring"
            anchors.centerIn: parent
            width: 52
            height: 52
            radius: 26
            color: "transparent"
            border.width: 3
            border.color: control.ringColor
        }
        Rectangle {
            objectName: "stopFace"
            anchors.centerIn: parent
            visible: control.face === "stop"
            width: 20
            height: 20
            radius: 4
            color: Colors.coral
        }
        Spinner {
            objectName: "spinnerFace"
            anchors.centerIn: parent
            visible: control.face === "spinner"
            running: visible
            implicitWidth: 22
            implicitHeight: 22
            color: Colors.warning
        }
        Icon {
            objectName: "retryFace"
            anchors.centerIn: parent
            visible: control.face === "retry"
            name: "arrow.clockwise"
            size: 16
            color: Colors.coralInk
        }
        Rectangle {
            objectName: "recordFace"
            anchors.centerIn: parent
            visible: control.face === "record" || control.face === "disabled"
            width: 38
            height: 38
            radius: 19
            color: Colors.coral
        }
    }

    // The button's own hover ends while it is disabled; the tooltip still shows then.
    HoverHandler {
        id: pointerOver
    }
    HelpTip {
        visible: pointerOver.hovered && control.tip !== ""
        text: control.tip
    }
}
