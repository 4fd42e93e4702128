import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora
import Velmora.Model

// Camera: the camera the virtual camera passes through, the mirrored preview and the virtual
// camera's name. Camera names and the typed name are shown as plain text.
SettingsSection {
    id: root

    title: qsTr("Camera")
    icon: "camera"

    SettingsRow {
        Layout.fillWidth: true
        title: qsTr("Source camera")

        Item {
            implicitWidth: Recording.cameras.count > 0 ? picker.implicitWidth
                                                          : noCameras.implicitWidth
            implicitHeight: Recording.cameras.count > 0 ? picker.implicitHeight
                                                           : noCameras.implicitHeight

            Text {
                id: noCameras

                objectName: "noCameras"
                visible: Recording.cameras.count === 0
                text: qsTr("No cameras found.")
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Colors.textSecondary
            }
            Picker {
                id: picker

                objectName: "cameraPicker"
                visible: Recording.cameras.count > 0
                model: Recording.cameras
                textRole: "name"
                valueRole: "uniqueId"
                currentIndex: Recording.selectedCameraIndex
                name: qsTr("Source camera")
                onActivated: index => Recording.selectedCameraUID = picker.valueAt(index)
            }
        }
    }
    SettingsDivider {}
    SettingsRow {
        Layout.fillWidth: true
        title: qsTr("Mirror my preview")
        subtitle: qsTr("Shows your preview flipped like a mirror. Doesn't change what viewers see.")

        SettingsToggle {
            objectName: "mirrorSwitch"
            name: qsTr("Mirror my preview")
            // The one stored "mirrorPreview", which every preview of the user's camera follows.
            checked: PreviewSettings.mirrorPreview
            onToggled: PreviewSettings.mirrorPreview = checked
        }
    }
    SettingsDivider {}
    SettingsRow {
        Layout.fillWidth: true
        title: qsTr("Virtual camera name")
        subtitle: qsTr("Appears in Zoom and Meet. Relaunch the meeting app to see the new name.")

        TextField {
            id: nameField

            objectName: "cameraNameField"
            implicitWidth: 180
            placeholderText: LiveFXSettings.defaultCameraName
            font.pixelSize: 12
            color: Colors.textPrimary
            placeholderTextColor: Colors.textTertiary
            Accessible.name: qsTr("Virtual camera name")

            background: Rectangle {
                radius: 5
                color: Colors.surface
                border.width: 1
                border.color: nameField.activeFocus ? Colors.coral : Colors.alpha(Colors.border, 0.9)
            }

            // Typed text stays in the field until Return; then the field shows the name as stored.
            onAccepted: {
                LiveFXSettings.cameraName = nameField.text;
                nameField.text = SettingsModel.cameraNameDraft(LiveFXSettings.cameraName);
            }
            Component.onCompleted: {
                nameField.text = SettingsModel.cameraNameDraft(LiveFXSettings.cameraName);
            }
        }
    }
}
