import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora
import Velmora.Model

// Help & setup: the way back into the first-run guide.
SettingsSection {
    id: root

    title: qsTr("Help & setup")
    icon: "questionmark.circle"

    AbstractButton {
        id: replay

        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        implicitHeight: implicitContentHeight + topPadding + bottomPadding
        objectName: "replaySetupGuide"
        Layout.fillWidth: true
        Accessible.role: Accessible.Button
        Accessible.name: row.title

        contentItem: SettingsRow {
            id: row

            title: qsTr("Replay the setup guide")
            subtitle: qsTr("Walk through camera permission, installing the virtual camera, and picking Velmora in your meeting app.")

            Icon {
                name: "chevron.right"
                size: 12
                color: Colors.textSecondary
            }
        }
        background: Item {}
        onClicked: PanelState.route = MenuRoute.Onboarding
    }
}
