import QtQuick
import QtQuick.Layouts
import Velmora
import Velmora.Model

// Live effects: how strong the live camera's effect is and whether switches are covered by a lag
// burst. Greyed out and ignoring input while the running camera engine lacks the effects.
ColumnLayout {
    id: root

    spacing: 8

    SettingsSection {
        Layout.fillWidth: true
        title: qsTr("Live effects")
        icon: "sparkles"

        ColumnLayout {
            objectName: "liveEffectsControls"
            Layout.fillWidth: true
            spacing: 0
            enabled: LiveFXSettings.supported
            opacity: LiveFXSettings.supported ? 1.0 : 0.5

            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 10
                Layout.rightMargin: 10
                Layout.topMargin: 8
                Layout.bottomMargin: 8
                spacing: 8

                RowLayout {
                    Layout.fillWidth: true

                    Text {
                        Layout.fillWidth: true
                        text: qsTr("Effect intensity")
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: Colors.textPrimary
                    }
                    PercentText {
                        objectName: "effectPercent"
                        fraction: LiveFXSettings.intensity
                        color: Colors.coralInk
                    }
                }
                CoralSlider {
                    objectName: "effectSlider"
                    stepSize: 0.05
                    Layout.fillWidth: true
                    name: qsTr("Effect intensity")
                    value: LiveFXSettings.intensity
                    onMoved: LiveFXSettings.intensity = value
                }
            }
            SettingsDivider {}
            SettingsRow {
                Layout.fillWidth: true
                title: qsTr("Cover switches with a lag burst")
                subtitle: qsTr("Masks the moment you switch between live and loop.")

                SettingsToggle {
                    objectName: "transitionCoverSwitch"
                    name: qsTr("Cover switches with a lag burst")
                    checked: LiveFXSettings.transitionCover
                    onToggled: LiveFXSettings.transitionCover = checked
                }
            }
        }
    }
    Hint {
        objectName: "liveEffectsCaption"
        Layout.fillWidth: true
        Layout.leftMargin: 4
        Layout.rightMargin: 4
        text: qsTranslate("Settings", SettingsModel.liveEffectsCaption(LiveFXSettings.supported,
                                                                 LifecycleModel.state))
    }
}
