import QtQuick
import QtQuick.Layouts
import Velmora
import Velmora.Model

// Privacy: the analytics switch. Each flip hands the new value to the telemetry gate once.
SettingsSection {
    id: root

    title: qsTr("Privacy")
    icon: "lock.shield"

    SettingsRow {
        Layout.fillWidth: true
        title: qsTr("Share anonymous usage analytics")
        subtitle: qsTr("Crash and usage telemetry are opt-out and never include video.")

        SettingsToggle {
            objectName: "telemetrySwitch"
            name: qsTr("Share anonymous usage analytics")
            checked: TelemetryModel.enabled
            onToggled: TelemetryModel.enabled = checked
        }
    }
}
