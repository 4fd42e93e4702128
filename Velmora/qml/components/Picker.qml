import QtQuick
import QtQuick.Controls.Basic
import Velmora

// The kit's picker (a combo box): the current choice on a tinted button with up and down
// chevrons, and its list as one of the kit's menus, the current choice checked. Choices are shown
// as plain text (`textRole` of the model). `name` is its accessible name.
ComboBox {
    id: control

    property string name

    implicitWidth: 170
    leftPadding: 8
    rightPadding: 6
    font.pixelSize: 12
    Accessible.name: control.name
    // A screen reader's Press opens the list, as a click does.
    Accessible.onPressAction: control.popup.open()

    delegate: ItemDelegate {
        id: choice

        objectName: "pickerChoice"

        required property int index
        required property var model

        readonly property bool current: control.currentIndex === choice.index

        width: ListView.view ? ListView.view.width : implicitWidth
        implicitHeight: 24
        leftPadding: 8
        rightPadding: 12
        topPadding: 0
        bottomPadding: 0
        highlighted: control.highlightedIndex === choice.index
        // Offered to screen readers: Press chooses it, as a click does.
        Accessible.role: Accessible.MenuItem
        Accessible.name: choice.text
        Accessible.onPressAction: choice.clicked()
        text: control.textRole !== "" ? choice.model[control.textRole] : choice.model.modelData
        font: control.font

        contentItem: Row {
            spacing: 6

            Icon {
                objectName: "choiceCheck"
                width: 16
                anchors.verticalCenter: parent.verticalCenter
                name: choice.current ? "checkmark" : ""
                size: 13
                color: Colors.textPrimary
            }
            Text {
                objectName: "choiceText"
                width: parent.width - 22
                anchors.verticalCenter: parent.verticalCenter
                text: choice.text
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: choice.font
                color: Colors.textPrimary
            }
        }
        background: Rectangle {
            radius: 4
            color: choice.highlighted || choice.down ? Colors.coralWash : "transparent"
        }
    }
    contentItem: Text {
        objectName: "pickerText"
        rightPadding: control.indicator.width + 4
        text: control.displayText
        textFormat: Text.PlainText
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        font: control.font
        color: control.enabled ? Colors.textPrimary : Colors.textTertiary
    }
    indicator: Icon {
        objectName: "pickerArrows"
        x: control.width - width - control.rightPadding
        y: (control.height - height) / 2
        name: "chevron.up.chevron.down"
        size: 14
        color: control.enabled ? Colors.textSecondary : Colors.textTertiary
    }
    background: Rectangle {
        objectName: "pickerBackground"
        implicitHeight: 24
        radius: 6
        color: Colors.alpha(Colors.textSecondary, control.down || control.popup.visible ? 0.22
                                                                                        : 0.12)
        border.width: 1
        border.color: Colors.alpha(Colors.textSecondary, 0.2)

        FocusRing {
            shown: control.visualFocus
            radius: 9
        }
    }
    popup: Popup {
        objectName: "pickerList"
        y: control.height + 2
        width: control.width
        implicitHeight: list.contentHeight + topPadding + bottomPadding
        // Clear of the panel's rounded corners and its border.
        margins: 6
        padding: 4

        contentItem: ListView {
            id: list

            clip: true
            implicitHeight: list.contentHeight
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
            interactive: list.contentHeight > list.height
        }
        background: MenuBackground {}
    }
}
