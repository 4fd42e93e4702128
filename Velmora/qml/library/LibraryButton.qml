import QtQuick
import QtQuick.Controls.Basic
import Velmora

// A plain push button with a symbol before its text, as the library's header uses it.
Button {
    id: control

    property string symbol

    leftPadding: 10
    rightPadding: 10
    topPadding: 4
    bottomPadding: 4
    font.pixelSize: 12
    opacity: control.enabled ? 1.0 : 0.45
    Accessible.role: Accessible.Button
    Accessible.name: control.text
    // A screen reader's Press acts as a click (the control itself offers none that works).
    Accessible.onPressAction: {
        if (control.enabled)
            control.clicked();
    }
    // Return and Enter activate as Space does.
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    contentItem: Row {
        spacing: 4

        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: control.symbol
            size: 13
            color: Colors.textPrimary
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: Colors.textPrimary
        }
    }
    background: Rectangle {
        implicitHeight: 24
        radius: 6

        FocusRing {
            shown: control.visualFocus
            radius: 9
        }
        color: control.down ? Colors.alpha(Colors.textSecondary, 0.22)
                            : Colors.alpha(Colors.textSecondary, 0.12)
        border.width: 1
        border.color: Colors.alpha(Colors.border, 0.8)
    }
}
