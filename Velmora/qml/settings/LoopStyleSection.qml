import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora
import Velmora.Model

// Loop style: how the loop of a newly recorded clip closes, with its explanation, and for the
// simulated lag the options the camera daemon plays such clips with.
ColumnLayout {
    id: root

    readonly property bool lag: LiveFXSettings.loopStyle === LoopStyle.SimulatedLag

    spacing: 8

    SectionLabel {
        text: qsTr("Loop style")
        icon: "repeat"
    }
    CardBackground {
        Layout.fillWidth: true
        implicitHeight: card.implicitHeight

        ColumnLayout {
            id: card

            width: parent.width
            spacing: 0

            // One row per style, in the styles' order; the simulated lag's options under its row.
            Repeater {
                model: SettingsModel.loopStyleRows

                ColumnLayout {
                    id: entry

                    required property var modelData
                    required property int index
                    readonly property bool lagRow: entry.modelData.style === LoopStyle.SimulatedLag

                    Layout.fillWidth: true
                    spacing: 0

                    SettingsDivider {
                        visible: entry.index > 0
                    }
                    LoopStyleRow {
                        objectName: entry.modelData.name
                        text: qsTranslate("Settings", entry.modelData.text)
                        current: LiveFXSettings.loopStyle === entry.modelData.style
                        onClicked: LiveFXSettings.loopStyle = entry.modelData.style
                    }
                    Loader {
                        Layout.fillWidth: true
                        active: entry.lagRow
                        visible: entry.lagRow && root.lag
                        sourceComponent: lagOptions
                    }
                }
            }
        }
    }
    Hint {
        objectName: "loopStyleDescription"
        Layout.fillWidth: true
        Layout.leftMargin: 4
        Layout.rightMargin: 4
        text: qsTranslate("Settings", SettingsModel.loopStyleDescription(LiveFXSettings.loopStyle))
    }

    // The simulated lag's options, loaded under its row.
    Component {
        id: lagOptions

        Item {
            objectName: "lagOptions"
            implicitHeight: lagColumn.implicitHeight + 12

            Rectangle {
                objectName: "lagAccent"
                x: 16
                y: 8
                width: 2
                height: parent.height - 16
                radius: 1
                color: Colors.alpha(Colors.coral, 0.45)
            }
            ColumnLayout {
                id: lagColumn

                x: 24
                y: 4
                width: parent.width - 34
                spacing: 8

                RowLayout {
                    Layout.fillWidth: true

                    Text {
                        Layout.fillWidth: true
                        text: qsTr("Lag intensity")
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: Colors.textPrimary
                    }
                    PercentText {
                        objectName: "lagPercent"
                        fraction: LiveFXSettings.lagIntensity
                        color: LiveFXSettings.lagIntensity !== 0 ? Colors.coral
                                                                 : Colors.textSecondary
                    }
                }
                CoralSlider {
                    objectName: "lagSlider"
                    stepSize: 0.05
                    Layout.fillWidth: true
                    name: qsTr("Lag intensity")
                    value: LiveFXSettings.lagIntensity
                    onMoved: LiveFXSettings.lagIntensity = value
                }
                Repeater {
                    model: [
                        { label: qsTr("Freezes"), key: "lagFreezes" },
                        { label: qsTr("Micro-stutter"), key: "lagStutter" },
                        { label: qsTr("Catch-up"), key: "lagCatchUp" },
                        { label: qsTr("Pixelation"), key: "lagPixelate" }
                    ]

                    CoralCheckBox {
                        required property var modelData

                        objectName: modelData.key
                        text: modelData.label
                        checked: LiveFXSettings[modelData.key]
                        onToggled: LiveFXSettings[modelData.key] = checked
                    }
                }
                Hint {
                    Layout.fillWidth: true
                    text: qsTr("Scales automatically to the clip length — a short clip stays subtle.")
                }
            }
        }
    }
}
