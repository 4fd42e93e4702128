import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora
import Velmora.Model

// The record screen: the live camera in a 16:9 card with the status chip (and, while recording,
// a faint copy of the first frame), the timer with its hint, a close button and the round primary
// button. Return does what the button does, also while the button is disabled (the model then
// refuses); holding Return repeats it, but a repeat never stops the recording its own press
// started. What the screen shows and does comes from RecordRules.
FocusScope {
    id: root

    readonly property bool mirror: PreviewSettings.mirrorPreview
    readonly property var controls: RecordRules.controls(Recording.state,
                                                         Recording.saveStage,
                                                         Recording.arming,
                                                         CameraSourceModel.feedIsClean,
                                                         Recording.message)
    readonly property bool recording: Recording.state === RecorderState.Recording
    // A recording ran when the Return key now held went down.
    property bool recordingAtPress: false
    // The phase of every pulsing dot: 1.0 to 0.3 and back, 0.85 s each way, from the start.
    property real pulse: 1.0

    function run(operation: string) {
        switch (operation) {
        case "stop":
            Recording.stop();
            break;
        case "disarm":
            Recording.disarm();
            break;
        case "prepare":
            Recording.prepare();
            break;
        case "arm":
            Recording.arm();
            break;
        }
    }

    implicitWidth: 400
    implicitHeight: layout.implicitHeight + 32
    focus: true

    Keys.onPressed: event => {
        if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter) {
            event.accepted = false;
            return;
        }
        if (!event.isAutoRepeat)
            root.recordingAtPress = root.recording;
        root.run(RecordRules.returnOperation(Recording.state, Recording.arming,
                                             event.isAutoRepeat, root.recordingAtPress));
        event.accepted = true;
    }

    SequentialAnimation on pulse {
        id: recordPulse

        loops: Animation.Infinite
        // Hidden with the panel, the pulse does not tick the animation timer.
        paused: recordPulse.running && !root.visible

        NumberAnimation {
            to: 0.3
            duration: 850
            easing.type: Easing.InOutQuad
        }
        NumberAnimation {
            to: 1.0
            duration: 850
            easing.type: Easing.InOutQuad
        }
    }

    ColumnLayout {
        id: layout

        anchors.fill: parent
        anchors.margins: 16
        spacing: 16

        LivePreview {
            id: card

            objectName: "recordCard"
            Layout.fillWidth: true
            Layout.preferredHeight: 207
            mirrored: root.mirror

            Picture {
                objectName: "ghost"
                anchors.fill: parent
                visible: root.recording && Recording.hasFirstFrame
                still: visible ? "image://frame/first" : ""
                mirrored: root.mirror
                radius: 12
                opacity: 0.35
            }
            badges: RecordChip {
                objectName: "statusChip"
                x: 8
                y: 8
                text: root.controls.chipText
                dotColor: Colors.resolve(root.controls.dotColor, Colors.dark)
                pulses: root.controls.dotPulses
                pulse: root.pulse
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 16

            ColumnLayout {
                spacing: 2

                Text {
                    objectName: "timer"
                    text: Recording.elapsedText
                    textFormat: Text.PlainText
                    font: Typeface.font("JetBrainsMono-Medium", 20)
                    color: root.recording ? Colors.textPrimary : Colors.textSecondary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    objectName: "hint"
                    visible: root.controls.showsHint
                    text: root.controls.hint
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    color: Colors.textSecondary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            Item {
                Layout.fillWidth: true
            }
            Button {
                id: closeButton

                objectName: "closeButton"
                implicitWidth: 36
                implicitHeight: 36
                padding: 0
                hoverEnabled: true
                focusPolicy: Qt.TabFocus
                Accessible.name: qsTr("Cancel")
                Keys.onReturnPressed: closeButton.clicked()
                Keys.onEnterPressed: closeButton.clicked()
                background: Rectangle {
                    radius: 18
                    color: Colors.alpha(Colors.fill, 0.6)

                    FocusRing {
                        radius: 21
                        shown: closeButton.visualFocus
                    }
                }
                contentItem: Icon {
                    name: "xmark"
                    size: 13
                    color: Colors.textSecondary
                }
                HelpTip {
                    visible: closeButton.hovered
                    text: qsTr("Cancel")
                }
                onClicked: Recording.cancel()
            }
            RecordButton {
                objectName: "primaryButton"
                face: root.controls.button
                ringColor: Colors.alpha(Colors.resolve(root.controls.ringColor, Colors.dark),
                                        root.controls.ringAlpha)
                tip: root.controls.tooltip
                enabled: root.controls.enabled
                onClicked: root.run(root.controls.press)
            }
        }
    }

    // Return works at once, without a click first.
    Component.onCompleted: root.forceActiveFocus()
}
