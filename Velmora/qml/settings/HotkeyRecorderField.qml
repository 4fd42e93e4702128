import QtQuick
import QtQuick.Controls.Basic
import Velmora
import Velmora.Model

// The field in which the user records one action's global shortcut: the shortcut as keycaps, a
// click to record (the next combination with Ctrl, Alt or Super is taken, Escape cancels), and a
// reset button while the shortcut is not the default; why a key was refused, or why the shortcut
// does nothing, is for the row to say.
// The rules live in HotkeyRecorderModel; a field that goes away gives up its recording.
Row {
    id: root

    // The action's hot-key id.
    required property int actionId
    // The row's title, for assistive technology.
    property string name

    readonly property bool recording: recorder.recording
    // Why the last key was refused, for the row to show under its title; empty for none.
    readonly property string refusal: recorder.refusal
    // What the row says under its title: the refusal, else why the shortcut does nothing.
    readonly property string notice: recorder.notice

    spacing: 6

    HotkeyRecorderModel {
        id: recorder

        hotkeys: HotkeysModel
        actionId: root.actionId
    }

    AbstractButton {
        id: resetButton

        objectName: "resetShortcut"
        anchors.verticalCenter: parent.verticalCenter
        visible: recorder.canReset
        implicitWidth: 18
        implicitHeight: 18
        hoverEnabled: true
        Accessible.role: Accessible.Button
        Accessible.name: resetTip.text

        contentItem: Icon {
            name: "arrow.uturn.backward"
            size: 12
            color: Colors.textSecondary
        }
        background: Item {}
        onClicked: recorder.reset()

        HelpTip {
            id: resetTip
            visible: resetButton.hovered && !resetButton.pressed
            text: qsTr("Reset to default")
        }
    }

    AbstractButton {
        id: keycapButton

        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        implicitHeight: implicitContentHeight + topPadding + bottomPadding

        objectName: "shortcutKeycap"
        anchors.verticalCenter: parent.verticalCenter
        Accessible.role: Accessible.Button
        Accessible.name: root.recording ? prompt.text
                                        : root.name + ": " + recorder.keys.join("+")

        contentItem: Item {
            implicitWidth: root.recording ? prompt.implicitWidth + 16 : keycap.implicitWidth
            implicitHeight: root.recording ? prompt.implicitHeight + 8 : keycap.implicitHeight

            Keycap {
                id: keycap

                objectName: "shortcutKeys"
                anchors.verticalCenter: parent.verticalCenter
                visible: !root.recording
                keys: recorder.keys
            }
            Rectangle {
                objectName: "recordingPrompt"
                anchors.fill: parent
                visible: root.recording
                radius: 6
                color: "transparent"

                // The dashed coral outline: dash 3, gap 2, along the inside of the edge.
                Canvas {
                    readonly property color ink: Colors.coral

                    anchors.fill: parent
                    onInkChanged: requestPaint()
                    onWidthChanged: requestPaint()
                    onHeightChanged: requestPaint()
                    onPaint: {
                        const ctx = getContext("2d");
                        ctx.reset();
                        ctx.strokeStyle = ink;
                        ctx.lineWidth = 1;
                        ctx.setLineDash([3, 2]);
                        ctx.beginPath();
                        ctx.roundedRect(0.5, 0.5, width - 1, height - 1, 6, 6);
                        ctx.stroke();
                    }
                }
                Text {
                    id: prompt

                    anchors.centerIn: parent
                    text: qsTr("Type a shortcut…")
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: Colors.coralInk
                }
            }
        }
        background: Item {}
        onClicked: recorder.toggleRecording()
    }

    Component.onDestruction: recorder.disappear()
}
