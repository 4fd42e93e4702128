import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora

// The home screen's footer: the camera's status (a button "Set up camera" while there is none),
// the settings gear and the power button.
Item {
    id: root

    // HomeRules.cameraStatus().
    property var status: ({ kind: "setUp", text: "", symbol: "", color: 0 })
    readonly property color tint: Colors.resolve(root.status.color, Colors.dark)

    signal setUp
    signal settings
    signal quit

    implicitHeight: row.implicitHeight + 20

    RowLayout {
        id: row

        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 6

        AbstractButton {
            id: statusLabel

            objectName: "cameraStatus"
            enabled: root.status.kind === "setUp"
            focusPolicy: Qt.TabFocus
            text: root.status.text
            Accessible.role: enabled ? Accessible.Button : Accessible.StaticText
            Accessible.name: text
            Keys.onReturnPressed: statusLabel.clicked()
            Keys.onEnterPressed: statusLabel.clicked()
            onClicked: root.setUp()

            background: Item {
                FocusRing {
                    radius: 5
                    shown: statusLabel.visualFocus
                }
            }

            contentItem: Row {
                spacing: 4

                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: root.status.symbol
                    size: 11
                    color: root.tint
                }
                Text {
                    objectName: "cameraStatusText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: statusLabel.text
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: root.tint
                }
            }
        }
        Item {
            Layout.fillWidth: true
        }
        Button {
            id: settingsButton

            objectName: "settingsButton"
            flat: true
            padding: 4
            focusPolicy: Qt.TabFocus
            Accessible.name: qsTr("Settings")
            Keys.onReturnPressed: settingsButton.clicked()
            Keys.onEnterPressed: settingsButton.clicked()
            background: Item {
                FocusRing {
                    radius: 5
                    shown: settingsButton.visualFocus
                }
            }
            contentItem: Icon {
                name: "gearshape"
                size: 14
                color: Colors.textSecondary
            }
            onClicked: root.settings()
        }
        Button {
            id: powerButton

            objectName: "powerButton"
            flat: true
            padding: 4
            focusPolicy: Qt.TabFocus
            Accessible.name: qsTr("Quit")
            Keys.onReturnPressed: powerButton.clicked()
            Keys.onEnterPressed: powerButton.clicked()
            background: Item {
                FocusRing {
                    radius: 5
                    shown: powerButton.visualFocus
                }
            }
            contentItem: Icon {
                name: "power"
                size: 14
                color: Colors.textSecondary
            }
            onClicked: root.quit()
        }
    }
}
