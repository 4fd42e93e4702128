import QtQuick
import QtQuick.Controls.Basic
import Velmora
import Velmora.Model

// The LiveFX effects as one segmented capsule of chips: "Lag", "Freeze", "Low bitrate". At most
// one is on; a coral marker slides to the active chip, and clicking the active chip turns the
// effect off. With a camera engine too old for effects the row is dimmed, ignores clicks and says
// why below itself. It changes nothing but through LiveFXSettings.setEffect, so it follows the hot
// keys too.
Item {
    id: root

    // The effects the row follows and changes (LiveFXSettings).
    property QtObject fx: LiveFXSettings
    readonly property int effect: root.fx.effect
    readonly property bool supported: root.fx.supported
    readonly property bool restartNeeded: LifecycleModel.state === LifecycleState.RestartNeeded
    // The chip under the pointer, as a LiveFXEffect value (0, None, when none).
    property int hovered: 0
    readonly property var chips: LiveFXChips.chips(root.supported, root.effect, root.hovered)

    function select(effect, wasActive) {
        const chosen = LiveFXChips.select(effect, wasActive, root.supported);
        if (chosen < 0)
            return;
        root.fx.setEffect(chosen);
    }
    function hover(inside, effect) {
        root.hovered = LiveFXChips.hover(inside, effect, root.hovered);
    }

    implicitWidth: group.implicitWidth
    implicitHeight: group.height + (hint.visible ? 4 + hint.implicitHeight : 0)

    Rectangle {
        id: group
        objectName: "chipGroup"

        // The widest chip's natural width: all three get the same share of the group.
        property real widestChip: 70

        implicitWidth: 3 * group.widestChip + 4
        width: root.width
        height: chipRow.implicitHeight + 4
        radius: height / 2
        color: Colors.fill
        opacity: root.supported ? 1 : 0.5

        readonly property int activeIndex: root.chips.findIndex(chip => chip.active)
        readonly property real chipWidth: (group.width - 4) / 3

        // The selection marker: one capsule that travels from chip to chip with the spring and
        // fades when the effect goes off.
        Rectangle {
            id: marker
            objectName: "fxThumb"
            y: 2
            height: group.height - 4
            width: group.chipWidth
            x: 2 + Math.max(0, group.activeIndex) * group.chipWidth
            radius: height / 2
            // The coral that text reads on.
            color: Colors.coralFill
            opacity: group.activeIndex >= 0 ? 1 : 0
            visible: opacity > 0

            Behavior on x {
                enabled: marker.opacity > 0
                NumberAnimation {
                    duration: Motion.springDuration
                    easing.type: Motion.springEasing
                    easing.overshoot: Motion.springOvershoot
                }
            }
            Behavior on opacity {
                NumberAnimation {
                    duration: Motion.springDuration
                }
            }
        }

        Row {
            id: chipRow
            x: 2
            y: 2

            // The chips stay put while the pointer moves and their states change: only their look
            // follows, so a press always lands on the chip it was aimed at and the keyboard stays
            // on the chip it pressed.
            Repeater {
                model: 3

                Button {
                    id: chip

                    required property int index
                    readonly property var look: root.chips[chip.index]
                    readonly property int effect: chip.look.effect

                    objectName: "chip" + chip.effect
                    width: group.chipWidth
                    implicitWidth: label.implicitWidth + 20
                    onImplicitWidthChanged: group.widestChip = Math.max(group.widestChip,
                                                                        implicitWidth)
                    topPadding: 5
                    bottomPadding: 5
                    leftPadding: 6
                    rightPadding: 6
                    hoverEnabled: true
                    // Tab walks the chips; a click leaves the keyboard where it was.
                    focusPolicy: Qt.TabFocus
                    Accessible.name: label.text
                    Accessible.checked: chip.look.active
                    // A screen reader's Press acts as a click (the control itself offers none that works).
                    Accessible.onPressAction: {
                        if (chip.enabled)
                            chip.clicked();
                    }
                    // Return and Enter activate as Space does.
                    Keys.onReturnPressed: chip.clicked()
                    Keys.onEnterPressed: chip.clicked()

                    // The whole capsule takes the click.
                    background: Item {
                        FocusRing {
                            radius: height / 2
                            shown: chip.visualFocus
                        }
                    }
                    contentItem: Item {
                        id: label

                        readonly property string text: qsTranslate("LiveFXChips", chip.look.label)
                        readonly property color tint: Colors[chip.look.tint]

                        implicitWidth: labelRow.implicitWidth
                        implicitHeight: labelRow.implicitHeight

                        Row {
                        id: labelRow
                        anchors.centerIn: parent
                        spacing: 5

                        Icon {
                            objectName: "chipSymbol"
                            anchors.verticalCenter: parent.verticalCenter
                            name: chip.look.symbol
                            size: 10
                            color: label.tint
                        }
                        Text {
                            objectName: "chipLabel"
                            anchors.verticalCenter: parent.verticalCenter
                            text: label.text
                            textFormat: Text.PlainText
                            maximumLineCount: 1
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                            color: label.tint
                        }
                        }
                    }

                    onClicked: root.select(chip.effect, chip.look.active)
                    onHoveredChanged: root.hover(chip.hovered, chip.effect)
                }
            }
        }
    }

    Hint {
        id: hint
        objectName: "fxHint"
        visible: !root.supported
        width: root.width - 8
        x: 4
        y: group.height + 4
        text: qsTranslate("LiveFXChips", LiveFXChips.hint(root.restartNeeded))
    }
}
