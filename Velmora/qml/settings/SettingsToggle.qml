import QtQuick
import QtQuick.Controls.Basic
import Velmora

// The settings' on/off switch, tinted coral, without a label of its own: the row names it, and
// `name` carries that name for assistive technology.
Switch {
    id: control

    property string name

    implicitWidth: indicator.implicitWidth
    implicitHeight: indicator.implicitHeight
    padding: 0
    spacing: 0
    Accessible.role: Accessible.CheckBox
    Accessible.name: control.name
    Accessible.checkable: true
    Accessible.checked: control.checked
    // A screen reader's Press or Toggle acts as a click (the control offers none that works).
    function accessibleToggle() {
        if (!control.enabled)
            return;
        control.toggle();
        control.toggled();
        control.clicked();
    }
    Accessible.onPressAction: control.accessibleToggle()
    Accessible.onToggleAction: control.accessibleToggle()

    indicator: Rectangle {
        objectName: "switchTrack"
        implicitWidth: 34
        implicitHeight: 20
        radius: 10
        color: control.checked ? Colors.coral : Colors.alpha(Colors.textSecondary, 0.3)

        Rectangle {
            objectName: "switchKnob"
            x: control.checked ? parent.width - width - 2 : 2
            y: 2
            width: 16
            height: 16
            radius: 8
            color: "#ffffff"

            Behavior on x {
                NumberAnimation {
                    duration: Motion.easeOutDuration
                    easing.type: Motion.easeOutEasing
                }
            }
        }
    }
    contentItem: Item {}
}
