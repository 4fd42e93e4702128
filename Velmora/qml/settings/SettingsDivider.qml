import QtQuick
import QtQuick.Layouts
import Velmora

// A hairline between the rows of a card, inset from the leading edge.
Rectangle {
    Layout.fillWidth: true
    Layout.leftMargin: 10
    implicitHeight: 1
    color: Colors.alpha(Colors.border, 0.6)
}
