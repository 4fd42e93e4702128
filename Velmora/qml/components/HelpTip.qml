import QtQuick
import QtQuick.Controls.Basic
import Velmora

// The kit's tooltip: a control's help text on the palette's surface with the menus' hairline
// border, so it sits in the panel's colours in both appearances rather than as a bright box. Every
// tooltip of the screens is one of these, and all wait the same delay before they show.
//
//   HelpTip { visible: button.hovered; text: qsTr("…") }
ToolTip {
    id: control

    objectName: "helpTip"
    delay: 500
    leftPadding: 8
    rightPadding: 8
    topPadding: 4
    bottomPadding: 4
    margins: 6
    font.pixelSize: 12

    contentItem: Text {
        objectName: "helpTipText"
        text: control.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: control.font
        color: Colors.textPrimary
    }
    background: Rectangle {
        objectName: "helpTipBackground"
        radius: 6
        color: Colors.surface
        border.width: 1
        border.color: Colors.alpha(Colors.textSecondary, 0.35)
    }
}
