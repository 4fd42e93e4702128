import QtQuick
import QtQuick.Controls.Basic
import Velmora

// A checkbox tinted coral with its label in the settings' small text.
CheckBox {
    id: control

    padding: 0
    spacing: 6
    Accessible.name: control.text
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
        implicitWidth: 14
        implicitHeight: 14
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: 3
        color: control.checked ? Colors.coral : "transparent"
        border.width: control.checked ? 0 : 1
        border.color: Colors.alpha(Colors.textSecondary, 0.6)

        Icon {
            anchors.centerIn: parent
            visible: control.checked
            name: "checkmark"
            size: 11
            color: "#ffffff"
        }
    }
    contentItem: Text {
        leftPadding: control.indicator.width + control.spacing
        text: control.text
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Colors.textPrimary
        verticalAlignment: Text.AlignVCenter
    }
}
