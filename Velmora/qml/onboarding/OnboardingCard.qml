import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora

// The card of the first run's current step, centred: its symbol in the step's tint, the title,
// the body text, then what the step offers: the approval guide, the "Setting up…" row with its
// slow-install note, and the step's buttons and links.
Item {
    id: root

    // The flow (Onboarding), or a still copy of the card properties it had.
    required property var flow

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column

        anchors.centerIn: parent
        width: Math.min(parent.width, 380)
        spacing: 16

        Icon {
            objectName: "cardSymbol"
            Layout.alignment: Qt.AlignHCenter
            visible: root.flow.symbol !== ""
            name: root.flow.symbol
            size: 56
            color: Colors.resolve(root.flow.tint, Colors.dark)
        }
        Text {
            objectName: "cardTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: root.flow.title
            textFormat: Text.PlainText
            font: Typeface.font("CabinetGrotesk-Extrabold", 28)
            color: Colors.textPrimary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            objectName: "cardBody"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            // A failure's message is the system's own text: never read as markup.
            text: root.flow.body
            textFormat: Text.PlainText
            font.pixelSize: root.flow.approvalGuide ? 13 : 14
            color: Colors.textSecondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        ApprovalGuide {
            objectName: "approvalGuide"
            Layout.alignment: Qt.AlignHCenter
            visible: root.flow.approvalGuide
            running: root.flow.approvalGuide
        }
        ColumnLayout {
            objectName: "setupProgress"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            visible: root.flow.progress
            spacing: 8

            Row {
                Layout.alignment: Qt.AlignHCenter
                spacing: 8

                Spinner {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    running: root.flow.progress
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Setting up…")
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Colors.textSecondary
                }
            }
            Hint {
                objectName: "slowHint"
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: 300
                Layout.preferredWidth: 300
                horizontalAlignment: Text.AlignHCenter
                visible: root.flow.showSlowHint
                text: root.flow.slowHint
            }
        }
        ColumnLayout {
            objectName: "cardActions"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: root.flow.approvalGuide ? 4 : 8
            visible: root.flow.actions.length > 0
            spacing: 8

            Repeater {
                model: root.flow.actions

                delegate: Item {
                    id: action

                    required property var modelData
                    readonly property string kind: action.modelData.kind
                    readonly property bool prominent: action.modelData.prominent

                    objectName: "action-" + action.kind
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: action.prominent ? action.modelData.width : link.implicitWidth
                    implicitHeight: action.prominent ? button.implicitHeight : link.implicitHeight

                    PrimaryButton {
                        id: button

                        anchors.fill: parent
                        visible: action.prominent
                        text: action.modelData.label
                        onClicked: root.flow.perform(action.kind)
                    }
                    Button {
                        id: link

                        anchors.fill: parent
                        visible: !action.prominent
                        flat: true
                        padding: 2
                        hoverEnabled: true
                        text: action.modelData.label
                        Accessible.name: text
                        Accessible.onPressAction: {
                            if (link.enabled)
                                link.clicked();
                        }
                        background: Item {}
                        contentItem: Text {
                            text: link.text
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            font.underline: link.hovered
                            color: Colors.coralInk
                        }
                        onClicked: root.flow.perform(action.kind)
                    }
                }
            }
        }
    }
}
