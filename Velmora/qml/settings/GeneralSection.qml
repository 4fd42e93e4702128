import QtQuick
import QtQuick.Layouts
import Velmora
import Velmora.Model

// General: launch at login, read back from the desktop's autostart entry each time the section
// appears and after every switch.
SettingsSection {
    id: root

    title: qsTr("General")
    icon: "gearshape"

    SettingsRow {
        Layout.fillWidth: true
        title: qsTr("Launch at login")
        subtitle: qsTr("Start Velmora when you sign in.")

        SettingsToggle {
            objectName: "launchAtLoginSwitch"
            name: qsTr("Launch at login")
            checked: SettingsModel.launchAtLogin
            onToggled: SettingsModel.launchAtLogin = checked
        }
    }

    Component.onCompleted: SettingsModel.readLaunchAtLogin()
}
