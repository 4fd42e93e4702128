import QtQuick
import Velmora

// The tiny capsule that names a clip's loop style with a symbol and a short word. For an absent
// or unrecognised style it reads "Style" when `showsFallback`, else it draws nothing and takes no
// space.
Rectangle {
    id: root

    // The stored style name ("" when the clip has none).
    property string style
    property bool showsFallback: false
    readonly property var appearance: ClipRows.badge(root.style, root.showsFallback)
    readonly property string label: root.appearance ? qsTranslate("ClipRows", root.appearance.label)
                                                    : ""

    visible: !!root.appearance
    implicitWidth: root.visible ? content.implicitWidth + 8 : 0
    implicitHeight: root.visible ? content.implicitHeight + 2 : 0
    radius: height / 2
    color: Colors.alpha(Colors.fill, 0.5)
    Accessible.role: Accessible.StaticText
    Accessible.name: root.label

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 2

        Icon {
            objectName: "badgeSymbol"
            anchors.verticalCenter: parent.verticalCenter
            name: root.appearance ? root.appearance.symbol : ""
            size: 8
            color: Colors.textSecondary
        }
        Text {
            objectName: "badgeLabel"
            anchors.verticalCenter: parent.verticalCenter
            text: root.label
            textFormat: Text.PlainText
            font: Typeface.font("JetBrainsMono-Medium", 8)
            color: Colors.textSecondary
        }
    }
}
