import QtQuick
import QtQuick.Controls.Basic
import Velmora
import Velmora.Model

// The large preview at the top of the home screen: the user's camera and what viewers of the
// virtual camera see, one filling the card and the other as a small inset that can be clicked
// (swap), dragged to a corner, and hidden. A caption pill explains a loop or an active effect.
// "mirrorPreview" mirrors both pictures of the card alike, so the two show the user the same way
// round; what the virtual camera sends its viewers is never flipped.
// HomeRules chooses the layout and how a change of it is drawn: a swap cross-fades the two
// layouts on the spring, hiding fades the inset out and the show button in (ease in), showing
// fades them back (ease out). The stored settings are in the singleton PreviewSettings.
Item {
    id: root

    // The fade of a layer that comes or goes, timed by `animation` (none: at once).
    component Fade: Behavior {
        enabled: root.animation !== "none"

        NumberAnimation {
            duration: root.animation === "spring" ? Motion.springDuration
                    : root.animation === "easeIn" ? Motion.easeInDuration
                    : Motion.easeOutDuration
            easing.type: root.animation === "spring" ? Motion.springEasing
                       : root.animation === "easeIn" ? Motion.easeInEasing
                       : Motion.easeOutEasing
            easing.overshoot: Motion.springOvershoot
        }
    }

    readonly property bool mirror: PreviewSettings.mirrorPreview
    readonly property int corner: HomeRules.pipCorner(PreviewSettings.pipCorner)
    readonly property var layout: HomeRules.viewersCard(PreviewSettings.pipSwapped,
                                                        PanelState.pipHidden,
                                                        ViewerMirrorModel.isReceiving,
                                                        CameraSwitch.mode, LiveFXSettings.supported,
                                                        LiveFXSettings.effect)

    // The layout as drawn: it follows `layout` once the animation for the change is chosen, so
    // that every fade the change starts runs with that animation.
    property bool drawnSwapped: false
    property string drawnLayer: "none"
    // "none", "spring", "easeIn" or "easeOut".
    property string animation: "none"

    function follow() {
        root.animation = HomeRules.viewersAnimation(root.drawnSwapped, root.drawnLayer,
                                                    root.layout.swapped,
                                                    root.layout.viewersLayer);
        root.drawnSwapped = root.layout.swapped;
        root.drawnLayer = root.layout.viewersLayer;
    }

    onLayoutChanged: root.follow()
    Component.onCompleted: {
        root.drawnSwapped = root.layout.swapped;
        root.drawnLayer = root.layout.viewersLayer;
    }

    // The show button's place: the inset's corner, 4 points in.
    readonly property bool cornerIsLeading: root.corner === 0 || root.corner === 2
    readonly property bool cornerIsTop: root.corner === 0 || root.corner === 1

    implicitWidth: 368
    implicitHeight: 207

    // Normal layout: the camera fills the card.
    LivePreview {
        id: normal

        objectName: "cameraCard"
        anchors.fill: parent
        opacity: root.drawnSwapped ? 0 : 1
        visible: opacity > 0
        enabled: !root.drawnSwapped
        mirrored: root.mirror

        Fade on opacity {}

        Rectangle {
            objectName: "caption"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 4
            visible: root.layout.caption !== ""
            width: captionText.implicitWidth + 16
            height: captionText.implicitHeight + 6
            radius: height / 2
            color: Qt.rgba(0, 0, 0, 0.5)

            Text {
                id: captionText

                anchors.centerIn: parent
                text: root.layout.caption
                textFormat: Text.PlainText
                font.pixelSize: 10
                font.weight: Font.Medium
                color: Qt.rgba(1, 1, 1, 0.85)
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        PictureInPicture {
            objectName: "viewersInset"
            opacity: root.drawnLayer === "inset" ? 1 : 0
            visible: opacity > 0
            enabled: root.drawnLayer === "inset"
            corner: root.corner
            tag: qsTr("VIEWERS")
            hideButton: true
            onClicked: PreviewSettings.pipSwapped = true
            onMoved: next => PreviewSettings.pipCorner = next
            onHide: PanelState.pipHidden = true

            Fade on opacity {}

            Picture {
                anchors.fill: parent
                source: ViewerMirrorModel.frames
                mirrored: root.mirror
                radius: 9
            }
        }

        Button {
            id: showControl

            objectName: "showViewersButton"
            opacity: root.drawnLayer === "showButton" ? 1 : 0
            visible: opacity > 0
            enabled: root.drawnLayer === "showButton"
            x: root.cornerIsLeading ? 4 : parent.width - width - 4
            y: root.cornerIsTop ? 4 : parent.height - height - 4
            implicitWidth: 24
            implicitHeight: 24
            padding: 0
            hoverEnabled: true
            focusPolicy: Qt.TabFocus
            Accessible.name: qsTr("Show what viewers see")
            Keys.onReturnPressed: showControl.clicked()
            Keys.onEnterPressed: showControl.clicked()
            background: Rectangle {
                radius: 12
                color: Qt.rgba(0, 0, 0, 0.45)

                FocusRing {
                    radius: 15
                    shown: showControl.visualFocus
                }
            }
            contentItem: Icon {
                name: "pip.exit"
                size: 11
                color: Qt.rgba(1, 1, 1, 0.85)
            }
            HelpTip {
                visible: showControl.hovered
                text: qsTr("Show what viewers see")
            }
            onClicked: PanelState.pipHidden = false

            Fade on opacity {}
        }
    }

    // Swapped layout: what viewers see fills the card, the camera is the inset.
    Item {
        id: swapped

        objectName: "viewersCardSwapped"
        anchors.fill: parent
        opacity: root.drawnSwapped ? 1 : 0
        visible: opacity > 0
        enabled: root.drawnSwapped

        Fade on opacity {}

        Rectangle {
            anchors.fill: parent
            radius: 12
            color: "black"
        }
        Picture {
            objectName: "viewersPicture"
            anchors.fill: parent
            source: swapped.visible ? ViewerMirrorModel.frames : null
            mirrored: root.mirror
            radius: 12
        }
        PictureInPicture {
            objectName: "cameraInset"
            corner: root.corner
            onClicked: PreviewSettings.pipSwapped = false
            onMoved: next => PreviewSettings.pipCorner = next

            Picture {
                anchors.fill: parent
                source: swapped.visible ? CameraSourceModel.frames : null
                mirrored: root.mirror
                radius: 9
            }
        }
        PreviewTag {
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.margins: 4
            text: qsTr("VIEWERS")
        }
    }
}
