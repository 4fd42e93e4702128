import QtQuick
import Velmora

// A small indeterminate spinner: eight spokes in `color`, fading towards the tail, turning while
// `running` (once a second). Drawn with plain rectangles, so it shows at any small size, in every
// frame of its turn and on the software scene graph. Decorative: the text beside it says what
// is going on.
Item {
    id: root

    property color color: Colors.textSecondary
    property bool running: true

    implicitWidth: 16
    implicitHeight: 16
    Accessible.ignored: true

    Item {
        id: wheel

        objectName: "spinnerWheel"
        anchors.centerIn: parent
        width: Math.min(root.width, root.height)
        height: wheel.width

        Repeater {
            model: 8

            Rectangle {
                id: spoke

                required property int index

                objectName: "spinnerSpoke"
                x: (wheel.width - spoke.width) / 2
                width: Math.max(1.5, wheel.width * 0.14)
                height: wheel.height * 0.3
                radius: spoke.width / 2
                color: root.color
                // The spoke at the top leads; those behind it fade.
                opacity: 1 - ((8 - spoke.index) % 8) * 0.1
                transform: Rotation {
                    origin.x: spoke.width / 2
                    origin.y: wheel.height / 2
                    angle: spoke.index * 45
                }
            }
        }

        NumberAnimation on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: root.running && root.visible
        }
    }
}
