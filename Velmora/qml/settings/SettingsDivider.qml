import QtQuick
import QtQuick.Layouts
import Velmora

// A hairline between the rows of a card, inset from the leading edge.
Divider {
    Layout.fillWidth: true
    Layout.leftMargin: 10
    overlay: 0.6
}
