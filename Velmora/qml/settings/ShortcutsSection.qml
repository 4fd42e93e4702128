import QtQuick
import QtQuick.Layouts
import Velmora

// Keyboard shortcuts: one row per global action, in the actions' order, each with its recorder
// field.
SettingsSection {
    id: root

    required property QtObject app

    title: qsTr("Keyboard shortcuts")
    icon: "keyboard"

    Repeater {
        model: root.app.hotkeys.actionIds

        SettingsRow {
            id: row

            required property int modelData

            objectName: "shortcutRow"
            Layout.fillWidth: true
            title: root.app.settings.shortcutLabel(modelData)
            warning: field.refusal

            HotkeyRecorderField {
                id: field

                objectName: "recorderField"
                hotkeys: root.app.hotkeys
                actionId: row.modelData
                name: row.title
            }
        }
    }
}
