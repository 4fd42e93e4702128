import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora
import Velmora.Model

// The studio screen, where a switch between the live camera and a loop is confirmed: the live
// camera with centre guides and a see-through first frame of the clip concerned (the ghost, its
// opacity on a slider), then "Start loop", or "Go live now" and "Go live when the loop ends".
// Return performs the switch; Shift+Return waits for the loop's end (towards live only). The
// ghost is loaded once, when the screen is shown; StudioRules says what the target offers.
FocusScope {
    id: root

    readonly property bool mirror: PreviewSettings.mirrorPreview
    readonly property bool targetIsLive: CameraSwitch.transitionTargetIsLive
    readonly property var target: StudioRules.target(root.targetIsLive,
                                                     CameraSwitch.transitionTargetClipId,
                                                     CameraSwitch.activeClipId)

    function run(operation: string): bool {
        switch (operation) {
        case "perform":
            CameraSwitch.performTransition("aligned");
            return true;
        case "aligned":
            CameraSwitch.alignedTransition();
            return true;
        }
        return false;
    }

    implicitWidth: 400
    implicitHeight: layout.implicitHeight + 32
    focus: true

    Keys.onPressed: event => {
        if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter) {
            event.accepted = false;
            return;
        }
        const shift = (event.modifiers & Qt.ShiftModifier) !== 0;
        event.accepted = root.run(StudioRules.keyOperation(root.targetIsLive, shift));
    }

    GhostStill {
        id: ghost
    }

    ColumnLayout {
        id: layout

        anchors.fill: parent
        anchors.margins: 16
        spacing: 16

        Text {
            objectName: "instruction"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: root.target.instruction
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Colors.textSecondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        LivePreview {
            objectName: "studioCard"
            Layout.fillWidth: true
            Layout.preferredHeight: 207
            mirrored: root.mirror

            Picture {
                objectName: "ghost"
                anchors.fill: parent
                visible: ghost.loaded
                source: ghost
                mirrored: root.mirror
                radius: 12
                opacity: opacitySlider.value
            }
            CentreGuides {
                objectName: "guides"
                anchors.fill: parent
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Icon {
                name: "circle.lefthalf.filled"
                size: 11
                color: Colors.textSecondary
            }
            CoralSlider {
                id: opacitySlider

                objectName: "ghostSlider"
                Layout.fillWidth: true
                from: 0.2
                to: 0.8
                value: 0.5
                focusPolicy: Qt.TabFocus
                name: qsTr("Ghost")
            }
            Text {
                text: qsTr("Ghost")
                textFormat: Text.PlainText
                font: Typeface.font("JetBrainsMono-Regular", 10)
                color: Colors.textSecondary
                Accessible.ignored: true
            }
        }

        SecondaryButton {
            objectName: "startLoopButton"
            trailingOverlay: loopKeys.width
            visible: root.target.toLoop
            text: qsTr("Start loop")
            symbol: "repeat"
            tint: Colors.coral
            textTint: Colors.coralInk
            focusPolicy: Qt.TabFocus
            onClicked: root.run("perform")

            Keycap {
                id: loopKeys

                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                keys: HotkeysModel.keycapKeysOf("⏎")
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            visible: !root.target.toLoop
            spacing: 8

            SecondaryButton {
                objectName: "goLiveButton"
                trailingOverlay: liveKeys.width
                text: qsTr("Go live now")
                symbol: "dot.radiowaves.left.and.right"
                tint: Colors.mint
                textTint: Colors.mintInk
                focusPolicy: Qt.TabFocus
                onClicked: root.run("perform")

                Keycap {
                    id: liveKeys

                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    keys: HotkeysModel.keycapKeysOf("⏎")
                }
            }
            AbstractButton {
                id: alignedButton

                objectName: "goLiveAlignedButton"
                Layout.fillWidth: true
                leftPadding: 8
                rightPadding: 8
                topPadding: 5
                bottomPadding: 5
                focusPolicy: Qt.TabFocus
                text: qsTr("Go live when the loop ends")
                Accessible.role: Accessible.Button
                Accessible.name: text
                Keys.onReturnPressed: alignedButton.clicked()
                Keys.onEnterPressed: alignedButton.clicked()
                onClicked: root.run("aligned")

                background: Item {
                    FocusRing {
                        radius: 7
                        shown: alignedButton.visualFocus
                    }
                }

                contentItem: RowLayout {
                    spacing: 6

                    Icon {
                        name: "timer"
                        size: 12
                        color: Colors.mintInk
                    }
                    Text {
                        text: alignedButton.text
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: Colors.mintInk
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    Keycap {
                        keys: HotkeysModel.keycapKeysOf("⇧⏎")
                    }
                }
            }
        }
    }

    Component.onCompleted: {
        // Once per showing: the ghost does not follow later changes of the target.
        const clip = root.target.ghostClipId;
        if (clip !== "")
            ghost.movie = ClipShelf.get(clip, "playbackUrl") || "";
        root.forceActiveFocus();
    }
}
