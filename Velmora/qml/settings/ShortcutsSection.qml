import QtQuick
import QtQuick.Layouts
import Velmora
import Velmora.Model

// Keyboard shortcuts: one row per global action, in the actions' order, each with its recorder
// field.
SettingsSection {
    id: root

    title: qsTr("Keyboard shortcuts")
    icon: "keyboard"

    Repeater {
        model: HotkeysModel.actionIds

        SettingsRow {
            id: row

            required property int modelData

            objectName: "shortcutRow"
            Layout.fillWidth: true
            title: qsTranslate("Settings", SettingsModel.shortcutLabel(modelData))
            warning: field.notice

            HotkeyRecorderField {
                id: field

                objectName: "recorderField"
                actionId: row.modelData
                name: row.title
            }
        }
    }
}
