import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora
import Velmora.Model

// Camera extension: the camera daemon's state in one line with its explanation, the one action
// that fits, and the engine-update card while the program carries a newer engine than the one
// running.
SettingsSection {
    id: root

    readonly property var status: SettingsModel.extensionStatus(InstallerModel.status,
                                                                InstallerModel.message,
                                                                LifecycleModel.state)
    readonly property color tint: Colors.resolve(root.status.tint, Colors.dark)
    readonly property bool relocation: root.status.actions.length === 2

    title: qsTr("Camera extension")
    icon: "puzzlepiece.extension"

    ColumnLayout {
        Layout.fillWidth: true
        Layout.margins: 10
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Rectangle {
                objectName: "statusBadge"
                implicitWidth: 34
                implicitHeight: 34
                radius: 17
                color: Colors.alpha(root.tint, 0.15)

                Icon {
                    objectName: "statusSymbol"
                    anchors.centerIn: parent
                    name: root.status.symbol
                    size: 15
                    color: root.tint
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2

                Text {
                    objectName: "statusTitle"
                    Layout.fillWidth: true
                    text: qsTranslate("Settings", root.status.title)
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: Colors.textPrimary
                }
                Hint {
                    objectName: "statusDetail"
                    Layout.fillWidth: true
                    text: qsTranslate("Settings", root.status.detail)
                }
            }
            Spinner {
                objectName: "statusSpinner"
                visible: root.status.busy
                running: root.status.busy
                implicitWidth: 18
                implicitHeight: 18
                Layout.leftMargin: 8
            }
        }

        // One button, or the two relocation buttons side by side; one above the other when
        // their whole labels would not fit side by side.
        GridLayout {
            id: actionGrid

            objectName: "extensionActions"
            // What the buttons need side by side, each with its whole label.
            readonly property real sideBySideWidth: {
                let needed = columnSpacing * (actionRepeater.count - 1);
                for (let i = 0; i < actionRepeater.count; ++i) {
                    const loader = actionRepeater.itemAt(i);
                    needed += loader && loader.item ? loader.item.implicitWidth : 0;
                }
                return needed;
            }

            Layout.fillWidth: true
            visible: root.status.actions.length > 0
            columns: root.relocation && actionGrid.sideBySideWidth <= actionGrid.width ? 2 : 1
            columnSpacing: 8
            rowSpacing: 8

            Repeater {
                id: actionRepeater

                model: root.status.actions

                Loader {
                    required property var modelData

                    readonly property int action: modelData.action
                    readonly property string label: modelData.label
                    readonly property string look: modelData.look

                    Layout.fillWidth: true
                    Layout.minimumWidth: item ? item.implicitWidth : 0
                    sourceComponent: look === "coral" ? coral : neutral
                }
            }
        }

        Rectangle {
            objectName: "engineUpdateCard"
            Layout.fillWidth: true
            visible: SettingsModel.engineUpdateAvailable(InstallerModel.activatedVersion,
                                                         LifecycleModel.bundledVersion)
            implicitHeight: cardColumn.implicitHeight + 20
            radius: 9
            color: Colors.coralWash

            ColumnLayout {
                id: cardColumn

                x: 10
                y: 10
                width: parent.width - 20
                spacing: 8

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8

                    ColumnLayout {
                        spacing: 2

                        Text {
                            text: qsTr("Engine update ready")
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            color: Colors.textPrimary
                        }
                        Row {
                            spacing: 4

                            Text {
                                objectName: "activeBuild"
                                anchors.verticalCenter: parent.verticalCenter
                                text: InstallerModel.activatedVersion
                                textFormat: Text.PlainText
                                font: Typeface.font("JetBrainsMono-Medium", 11)
                                color: Colors.textSecondary
                            }
                            Icon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "arrow.right"
                                size: 8
                                color: Colors.textSecondary
                            }
                            Text {
                                objectName: "bundledBuild"
                                anchors.verticalCenter: parent.verticalCenter
                                text: LifecycleModel.bundledVersion
                                textFormat: Text.PlainText
                                font: Typeface.font("JetBrainsMono-Bold", 11)
                                color: Colors.coralInk
                            }
                        }
                    }
                    Item {
                        Layout.fillWidth: true
                        Layout.minimumWidth: 8
                    }
                    PrimaryButton {
                        objectName: "updateNowButton"
                        Layout.fillWidth: false
                        text: qsTr("Update now…")
                        enabled: LifecycleModel.state !== LifecycleState.Updating
                        opacity: LifecycleModel.cameraOccupied ? 0.5 : 1.0
                        onClicked: SettingsModel.updateEngineNow()
                    }
                }
                Hint {
                    objectName: "engineBusyNote"
                    Layout.fillWidth: true
                    visible: opacity > 0
                    opacity: SettingsModel.engineBusyNote ? 1 : 0
                    text: qsTr("Your camera is in use — close the app using it, then try again.")

                    Behavior on opacity {
                        NumberAnimation {
                            duration: Motion.easeInOutDuration
                            easing.type: Motion.easeInOutEasing
                        }
                    }
                }
            }
        }
    }

    Component {
        id: coral

        PrimaryButton {
            objectName: "extensionAction"
            text: qsTranslate("Settings", parent.label)
            onClicked: SettingsModel.runExtensionAction(parent.action)
        }
    }
    Component {
        id: neutral

        SecondaryButton {
            objectName: "extensionAction"
            readonly property bool removes: parent.look === "danger"

            text: qsTranslate("Settings", parent.label)
            symbol: removes ? "trash" : ""
            tint: removes ? Colors.danger : Colors.textSecondary
            textTint: removes ? Colors.dangerInk : Colors.textSecondary
            onClicked: SettingsModel.runExtensionAction(parent.action)
        }
    }
}
