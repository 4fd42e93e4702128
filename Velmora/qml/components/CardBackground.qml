import QtQuick
import Velmora

// A rounded card behind grouped content: fill at 22 % under it, a hairline border over it. Adds
// no padding; its size is its content's unless the placer sets one.
Item {
    id: root

    default property alias content: holder.data

    implicitWidth: holder.children.length > 0 ? holder.children[0].implicitWidth : 0
    implicitHeight: holder.children.length > 0 ? holder.children[0].implicitHeight : 0

    Rectangle {
        objectName: "cardFill"
        anchors.fill: parent
        radius: 12
        color: Colors.alpha(Colors.fill, 0.22)
    }
    Item {
        id: holder

        anchors.fill: parent
    }
    Rectangle {
        objectName: "cardBorder"
        anchors.fill: parent
        radius: 12
        color: "transparent"
        border.width: 1
        border.color: Colors.alpha(Colors.border, 0.7)
    }
}
