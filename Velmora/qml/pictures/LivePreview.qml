import QtQuick
import QtQuick.Controls.Basic
import Velmora
import Velmora.Model

// The user's real camera as a 16:9 card with rounded corners on a black ground, with a slot for
// the caller's overlay (its children) and one placeholder at a time: "No camera found" while no
// camera is listed, else "Starting camera…" until frames arrive. The placeholders cover the
// overlay; `badges` (status chips) stay above them, undimmed. The card never starts the camera;
// it only shows the running capture.
Item {
    id: root

    property bool mirrored: true
    // The program's camera (CameraSourceModel) and whether any camera is listed.
    property QtObject camera: CameraSourceModel
    property bool hasCamera: Recording.cameras.count > 0
    readonly property bool receiving: root.camera !== null && root.camera.isReceiving
    // "noCamera", "starting" or "".
    readonly property string placeholder: !root.hasCamera ? "noCamera"
                                                          : (!root.receiving ? "starting" : "")
    default property alias overlay: overlaySlot.data
    property alias badges: badgeSlot.data

    implicitWidth: 320
    implicitHeight: 180

    Item {
        id: card
        objectName: "liveCard"
        anchors.centerIn: parent
        width: Math.min(root.width, root.height * 16 / 9)
        height: width * 9 / 16

        Rectangle {
            anchors.fill: parent
            radius: 12
            color: "black"
        }

        Picture {
            id: picture
            objectName: "livePicture"
            anchors.fill: parent
            source: root.camera ? root.camera.frames : null
            mirrored: root.mirrored
            radius: 12
        }

        Item {
            id: overlaySlot
            anchors.fill: parent
        }

        Rectangle {
            objectName: "noCameraPlaceholder"
            anchors.fill: parent
            radius: 12
            color: Qt.rgba(0, 0, 0, 0.7)
            visible: root.placeholder === "noCamera"

            Column {
                anchors.centerIn: parent
                width: parent.width - 32
                spacing: 6

                Icon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "video.slash.fill"
                    size: 22
                    color: Colors.warning
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("No camera found")
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: "white"
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: qsTr("Connect a camera to see a preview.")
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: Qt.rgba(1, 1, 1, 0.75)
                }
            }
        }

        Rectangle {
            objectName: "startingPlaceholder"
            anchors.fill: parent
            radius: 12
            color: Qt.rgba(0, 0, 0, 0.55)
            opacity: root.placeholder === "starting" ? 1 : 0
            visible: opacity > 0

            Behavior on opacity {
                NumberAnimation {
                    duration: Motion.easeInOutDuration
                    easing.type: Motion.easeInOutEasing
                }
            }

            Column {
                anchors.centerIn: parent
                spacing: 8

                Spinner {
                    anchors.horizontalCenter: parent.horizontalCenter
                    implicitWidth: 20
                    implicitHeight: 20
                    running: parent.parent.visible
                    color: "white"
                }
                Text {
                    text: qsTr("Starting camera…")
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: Qt.rgba(1, 1, 1, 0.9)
                }
            }
        }

        Item {
            id: badgeSlot
            anchors.fill: parent
        }
    }
}
