import QtQuick
import Velmora
import Velmora.Model

// The transition toast: the event's symbol and title in its style's text colour on a capsule of
// its colour at 16 %, with a 4-point margin around it. Always at its natural size: the host sizes
// the window to this item's implicit size.
Item {
    id: root

    property int event: ToastEvent.Live
    // False when no compositor blends the window: the background is then drawn opaque.
    property bool translucent: true

    readonly property var toastStyle: Styles.toast(root.event)
    readonly property color ink: Colors.resolve(root.toastStyle.textColor, Colors.dark)

    implicitWidth: capsule.implicitWidth + 8
    implicitHeight: capsule.implicitHeight + 8

    Accessible.role: Accessible.AlertMessage
    Accessible.name: root.toastStyle.title

    Item {
        id: capsule

        anchors.centerIn: parent
        width: implicitWidth
        height: implicitHeight
        implicitWidth: row.implicitWidth + 32
        implicitHeight: row.implicitHeight + 20

        VisualEffectBackground {
            anchors.fill: parent
            radius: height / 2
            translucent: root.translucent
        }
        Rectangle {
            objectName: "toastTint"
            anchors.fill: parent
            radius: height / 2
            color: Colors.alpha(Colors.resolve(root.toastStyle.color, Colors.dark), 0.16)
        }
        Row {
            id: row

            anchors.centerIn: parent
            spacing: 8

            Icon {
                objectName: "toastSymbol"
                anchors.verticalCenter: parent.verticalCenter
                name: root.toastStyle.symbol
                size: 13
                color: root.ink
            }
            Text {
                objectName: "toastTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: root.toastStyle.title
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: root.ink
                Accessible.ignored: true
            }
        }
        Rectangle {
            objectName: "toastBorder"
            anchors.fill: parent
            radius: height / 2
            color: "transparent"
            border.width: 1
            border.color: Colors.alpha(Colors.border, 0.6)
        }
    }
}
