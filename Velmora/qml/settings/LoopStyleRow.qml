import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora

// One loop style to pick: its title, and a check mark while it is the stored style.
AbstractButton {
    id: control

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    property bool current

    Layout.fillWidth: true
    leftPadding: 10
    rightPadding: 10
    topPadding: 8
    bottomPadding: 8
    Accessible.role: Accessible.RadioButton
    Accessible.name: control.text
    Accessible.checkable: true
    Accessible.checked: control.current

    contentItem: RowLayout {
        Text {
            Layout.fillWidth: true
            text: control.text
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Colors.textPrimary
        }
        Icon {
            objectName: "checkmark"
            visible: control.current
            name: "checkmark"
            size: 12
            color: Colors.coralInk
        }
    }
    background: Item {}
}
