import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora

// A secondary action, tinted: the label in `textTint` (or `tint` when none is given) on `tint` at
// 10 %, 16 % while pressed. Fills the width it is given; shrinks a little while pressed.
Button {
    id: control

    property color tint: Colors.textSecondary
    // A colour, or undefined to draw the label in `tint`.
    property var textTint: undefined

    readonly property color labelColor: control.textTint === undefined ? control.tint
                                                                       : control.textTint
    readonly property color fillColor: Colors.alpha(control.tint, control.down ? 0.16 : 0.10)

    // A symbol name drawn before the label, or empty.
    property string symbol
    // The width of an overlay at the trailing edge, 8 points in (a keycap): the label stays
    // centred while it clears it, else it is centred in the room left of it.
    property real trailingOverlay: 0
    // Centre the label left of the overlay even when it would clear it (see ButtonLabel).
    property bool centresLabelInRoom: false
    readonly property bool labelClearsOverlay: label.clearsReserve

    Layout.fillWidth: true
    leftPadding: 16
    rightPadding: 16
    topPadding: 10
    bottomPadding: 10
    font.pixelSize: 14
    font.weight: Font.DemiBold
    scale: control.down ? 0.98 : 1.0
    Accessible.role: Accessible.Button
    Accessible.name: control.text
    // A screen reader's Press acts as a click (the control itself offers none that works).
    Accessible.onPressAction: {
        if (control.enabled)
            control.clicked();
    }
    // Return and Enter activate as Space does; with a modifier they are the screen's.
    Keys.onReturnPressed: event => control.activateBy(event)
    Keys.onEnterPressed: event => control.activateBy(event)

    function activateBy(event) {
        if ((event.modifiers & ~Qt.KeypadModifier) !== Qt.NoModifier) {
            event.accepted = false;
            return;
        }
        control.clicked();
    }

    Behavior on scale {
        NumberAnimation {
            duration: Motion.springDuration
            easing.type: Motion.springEasing
            easing.overshoot: Motion.springOvershoot
        }
    }

    contentItem: ButtonLabel {
        id: label

        objectName: "buttonLabel"
        text: control.text
        symbol: control.symbol
        // The overlay, 8 points in, and 6 points of air before it.
        trailingReserve: control.trailingOverlay > 0
                         ? control.trailingOverlay + 14 - control.rightPadding : 0
        centresInRoom: control.centresLabelInRoom
        font: control.font
        color: control.labelColor
    }
    background: Rectangle {
        objectName: "buttonBackground"
        implicitHeight: 38
        radius: 7
        color: control.fillColor
        border.width: 0

        FocusRing {
            shown: control.visualFocus
            radius: 10
        }

        Behavior on color {
            ColorAnimation {
                duration: Motion.springDuration
                easing.type: Easing.OutQuad
            }
        }
    }
}
