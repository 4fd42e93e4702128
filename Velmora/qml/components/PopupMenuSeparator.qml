import QtQuick
import QtQuick.Controls.Basic
import Velmora

// A hairline between groups of items in the kit's menus.
MenuSeparator {
    topPadding: 4
    bottomPadding: 4
    leftPadding: 8
    rightPadding: 8
    contentItem: Rectangle {
        implicitWidth: 40
        implicitHeight: 1
        color: Colors.alpha(Colors.textSecondary, 0.25)
    }
}
