import QtQuick
import QtQuick.Controls.Basic
import Velmora

// A hairline between groups of menu items.
MenuSeparator {
    contentItem: Rectangle {
        implicitWidth: 180
        implicitHeight: 1
        color: Colors.border
    }
}
