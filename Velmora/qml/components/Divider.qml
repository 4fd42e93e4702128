import QtQuick
import Velmora

// A horizontal divider: the desktop's separator line with the palette's border laid over it at
// `overlay`. The border alone nearly matches the panel in light mode; the line under it keeps
// the divider visible in both appearances.
Item {
    property real overlay: 0.5

    implicitWidth: 1
    implicitHeight: 1

    Rectangle {
        anchors.fill: parent
        color: Colors.separator
    }
    Rectangle {
        anchors.fill: parent
        color: Colors.alpha(Colors.border, parent.overlay)
    }
}
