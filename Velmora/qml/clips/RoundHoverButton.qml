import QtQuick
import QtQuick.Controls.Basic
import Velmora

// A small round button of a clip row: a symbol on a circle that fills under the pointer. It keeps
// its place when not `shown` (drawn shrunk to 0.6 and transparent), springing between the two.
Button {
    id: root

    property bool shown: true
    property string symbol
    property real tilt: 0
    property color tint: Colors.textSecondary
    property color hoverFill: Colors.alpha(Colors.fill, 0.7)
    property string help

    implicitWidth: 22
    implicitHeight: 22
    padding: 0
    hoverEnabled: true
    enabled: root.shown
    // Tab stops on it only while it shows; a click leaves the keyboard where it was.
    focusPolicy: root.shown ? Qt.TabFocus : Qt.NoFocus
    scale: root.shown ? 1 : 0.6
    opacity: root.shown ? 1 : 0
    Accessible.name: root.help
    // A screen reader's Press acts as a click (the control itself offers none that works).
    Accessible.onPressAction: {
        if (root.enabled)
            root.clicked();
    }
    // Return and Enter activate as Space does.
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()

    containmentMask: QtObject {
        function contains(point: point): bool {
            const dx = point.x - 11;
            const dy = point.y - 11;
            return dx * dx + dy * dy <= 121;
        }
    }

    Behavior on scale {
        NumberAnimation {
            duration: Motion.springDuration
            easing.type: Motion.springEasing
            easing.overshoot: Motion.springOvershoot
        }
    }
    Behavior on opacity {
        NumberAnimation {
            duration: Motion.springDuration
        }
    }

    background: Rectangle {
        radius: 11
        color: root.hovered ? root.hoverFill : "transparent"

        FocusRing {
            radius: 14
            shown: root.visualFocus
        }
    }
    contentItem: Icon {
        name: root.symbol
        size: 11
        color: root.tint
        rotation: root.tilt
        Behavior on rotation {
            NumberAnimation {
                duration: Motion.springDuration
                easing.type: Motion.springEasing
                easing.overshoot: Motion.springOvershoot
            }
        }
    }

    HelpTip {
        visible: root.hovered && root.shown
        text: root.help
    }
}
