import QtQuick
import QtQuick.Layouts
import Velmora
import Velmora.Model

// Uninstall: what it removes, and the button that starts it (the uninstaller asks for
// confirmation itself).
SettingsSection {
    id: root

    title: qsTr("Uninstall")
    icon: "trash"

    ColumnLayout {
        Layout.fillWidth: true
        Layout.margins: 10
        spacing: 8

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            Text {
                text: qsTr("Uninstall Velmora")
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Colors.textPrimary
            }
            Hint {
                Layout.fillWidth: true
                text: qsTr("Removes the virtual camera and permanently deletes all clips and settings on this computer.")
            }
        }
        DestructiveButton {
            objectName: "uninstallButton"
            text: qsTr("Uninstall Velmora…")
            symbol: "trash"
            // The uninstaller asks for confirmation itself.
            onClicked: UninstallerModel.begin()
        }
    }
}
