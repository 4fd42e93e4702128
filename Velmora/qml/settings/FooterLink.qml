import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora

// A small text button of the settings' footer, with an optional symbol before the text.
AbstractButton {
    id: control

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    property string symbol
    property bool bold: false
    property color tint: Colors.coralInk

    Layout.alignment: Qt.AlignHCenter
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
            visible: control.symbol !== ""
            name: control.symbol
            size: 11
            color: control.tint
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            textFormat: Text.PlainText
            font.pixelSize: 11
            font.weight: control.bold ? Font.DemiBold : Font.Normal
            color: control.tint
        }
    }
    background: Item {
        FocusRing {
            shown: control.visualFocus
            radius: 4
        }
    }
}
