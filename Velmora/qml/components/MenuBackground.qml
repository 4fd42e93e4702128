import QtQuick
import Velmora

// The background of the kit's menus and lists that pop up: the palette's surface with a hairline
// border, in both appearances. Its width is the narrowest a menu gets.
Rectangle {
    objectName: "menuBackground"
    implicitWidth: 120
    implicitHeight: 24
    radius: 7
    color: Colors.surface
    border.width: 1
    border.color: Colors.alpha(Colors.textSecondary, 0.35)
}
