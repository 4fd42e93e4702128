import QtQuick
import QtQuick.Layouts
import Velmora

// A settings line: title (and an optional subtitle as a hint) at the leading edge, the control
// given as the row's child at the trailing edge. A control so wide that the title would wrap
// beside it goes under the texts instead, at the leading edge, and the texts take the full width.
Item {
    id: root

    property string title
    // Empty for none: then there is no second line.
    property string subtitle
    // Empty for none: a line in the danger colour under the title, saying why the control refused
    // what the user just did.
    property string warning
    default property alias control: slot.data
    // The control sits under the texts: the title on one line does not fit beside it (the two
    // gaps and the spacer between them take 40 points).
    readonly property bool stacked: slot.implicitWidth > 0
                                    && titleWidth.advanceWidth
                                       > root.width - 20 - 40 - slot.implicitWidth

    implicitWidth: layout.implicitWidth + 20
    implicitHeight: layout.implicitHeight + 16

    TextMetrics {
        id: titleWidth

        font: titleText.font
        text: root.title
    }

    GridLayout {
        id: layout

        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        columns: root.stacked ? 1 : 3
        columnSpacing: 16
        rowSpacing: 8

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            Text {
                id: titleText

                objectName: "rowTitle"
                Layout.fillWidth: true
                text: root.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: Colors.textPrimary
                Accessible.role: Accessible.StaticText
                Accessible.name: root.title
            }
            Hint {
                objectName: "rowSubtitle"
                Layout.fillWidth: true
                visible: root.subtitle !== ""
                text: root.subtitle
            }
            Text {
                objectName: "rowWarning"
                Layout.fillWidth: true
                visible: root.warning !== ""
                text: root.warning
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 11
                color: Colors.danger
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
        }
        Item {
            visible: !root.stacked
            Layout.minimumWidth: 8
            Layout.preferredWidth: 8
        }
        Item {
            id: slot

            implicitWidth: children.length > 0 ? children[0].implicitWidth : 0
            implicitHeight: children.length > 0 ? children[0].implicitHeight : 0
        }
    }
}
