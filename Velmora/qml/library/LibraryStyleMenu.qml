import QtQuick
import QtQuick.Controls.Basic
import Velmora
import Velmora.Model

// The loop styles a clip can be rendered in; the current one is checked and cannot be chosen
// again.
Menu {
    id: menu

    // The clip's LoopStyle value; undefined when it has none.
    property var current
    signal chosen(int style)

    background: LibraryMenuBackground {}

    component StyleItem: MenuItem {
        id: item

        required property int style
        required property string label
        readonly property bool current: menu.current === item.style

        text: (item.current ? "\u2713 " : "") + item.label
        enabled: !item.current
        contentItem: Text {
            leftPadding: 4
            text: item.text
            textFormat: Text.PlainText
            font: item.font
            color: item.current ? Colors.textSecondary : Colors.textPrimary
            verticalAlignment: Text.AlignVCenter
        }
        onTriggered: menu.chosen(item.style)
    }

    StyleItem {
        style: LoopStyle.Pingpong
        label: qsTr("Ping-pong")
    }
    StyleItem {
        style: LoopStyle.SimulatedLag
        label: qsTr("Simulated lag")
    }
    StyleItem {
        style: LoopStyle.Smooth
        label: qsTr("AI morph")
    }
}
