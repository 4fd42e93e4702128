import QtQuick
import QtQuick.Layouts
import Velmora

// General: launch at login, read back from the desktop's autostart entry each time the section
// appears and after every switch.
SettingsSection {
    id: root

    required property QtObject settings

    title: qsTr("General")
    icon: "gearshape"

    SettingsRow {
        Layout.fillWidth: true
        title: qsTr("Launch at login")
        subtitle: qsTr("Start Velmora when you sign in.")

        SettingsToggle {
            objectName: "launchAtLoginSwitch"
            name: qsTr("Launch at login")
            checked: root.settings.launchAtLogin
            onToggled: root.settings.setLaunchAtLogin(checked)
        }
    }

    Component.onCompleted: root.settings.readLaunchAtLogin()
}
