import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Velmora
import Velmora.Model

// The uninstaller's dialogs over the whole panel: the confirmation ("Uninstall" or "Cancel";
// Escape cancels), the progress while the camera extension is being removed, and the notices
// that follow ("OK" moves on). Shown by the uninstaller's phase; place one anywhere in a screen.
Item {
    id: root

    readonly property int phase: UninstallerModel.phase
    // The radius of the window's corners: the dim behind a dialog keeps to them.
    property real cornerRadius: 0

    // A confirmation left open when the panel closes is a no: it does not come back by itself.
    onVisibleChanged: {
        if (!root.visible && root.phase === UninstallPhase.Confirming)
            UninstallerModel.cancel();
    }

    Popup {
        id: dialog

        objectName: "uninstallDialog"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: 320
        modal: true
        dim: true
        padding: 20
        visible: root.phase === UninstallPhase.Confirming || root.phase === UninstallPhase.Removing
                 || root.phase === UninstallPhase.Notice
        closePolicy: root.phase === UninstallPhase.Confirming ? Popup.CloseOnEscape : Popup.NoAutoClose
        onClosed: {
            if (root.phase === UninstallPhase.Confirming)
                UninstallerModel.cancel();
        }

        T.Overlay.modal: Rectangle {
            objectName: "uninstallDim"
            radius: root.cornerRadius
            color: Colors.alpha(dialog.palette.shadow, 0.5)
        }
        background: Rectangle {
            radius: 12
            color: Colors.surface
            border.width: 1
            border.color: Colors.alpha(Colors.border, 0.7)
        }

        contentItem: ColumnLayout {
            spacing: 12

            Text {
                objectName: "dialogTitle"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: root.phase === UninstallPhase.Notice ? UninstallerModel.noticeTitle
                    : root.phase === UninstallPhase.Removing ? qsTr("Uninstalling Velmora…")
                    : qsTr("Uninstall Velmora?")
                textFormat: Text.PlainText
                font.pixelSize: 15
                font.weight: Font.Bold
                color: Colors.textPrimary
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                objectName: "dialogText"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: root.phase === UninstallPhase.Notice ? UninstallerModel.noticeText
                    : root.phase === UninstallPhase.Removing
                      ? qsTr("Removing the camera extension and your data. This can take a few seconds.")
                      : qsTr("This removes the Velmora virtual camera and permanently deletes all of your recorded clips and settings on this computer. This can't be undone.")
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Colors.textSecondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Spinner {
                Layout.alignment: Qt.AlignHCenter
                visible: root.phase === UninstallPhase.Removing
                running: visible
                implicitWidth: 24
                implicitHeight: 24
            }
            RowLayout {
                Layout.fillWidth: true
                visible: root.phase === UninstallPhase.Confirming
                spacing: 8

                SecondaryButton {
                    objectName: "cancelUninstall"
                    text: qsTr("Cancel")
                    textTint: Colors.textPrimary
                    onClicked: UninstallerModel.cancel()
                }
                PrimaryButton {
                    id: confirmButton

                    objectName: "confirmUninstall"
                    text: qsTr("Uninstall")
                    focus: true
                    onClicked: UninstallerModel.confirm()
                }
            }
            PrimaryButton {
                objectName: "acknowledgeNotice"
                visible: root.phase === UninstallPhase.Notice
                text: qsTr("OK")
                onClicked: UninstallerModel.acknowledge()
            }
        }
        onOpened: confirmButton.forceActiveFocus()
    }
}
