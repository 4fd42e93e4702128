import QtQuick
import Velmora

// The background of the library's menus, in the palette's surface colour.
Rectangle {
    implicitWidth: 200
    implicitHeight: 32
    radius: 8
    color: Colors.surface
    border.width: 1
    border.color: Colors.border
}
