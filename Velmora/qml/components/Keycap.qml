import QtQuick
import Velmora

// Shortcut text drawn as keyboard keys, one key per character of `keys`. For assistive
// technology the keycap is one text: `keys` itself.
Row {
    id: root

    enum Tone {
        Muted,
        OnAccent
    }

    property string keys
    property int tone: Keycap.Tone.Muted

    readonly property bool onAccent: root.tone === Keycap.Tone.OnAccent
    readonly property color textColor: root.onAccent ? "#ffffff" : Colors.textSecondary
    readonly property color keyFill: root.onAccent ? Qt.rgba(1, 1, 1, 0.18)
                                                   : Colors.alpha(Colors.fill, 0.7)
    readonly property color keyBorder: root.onAccent ? Qt.rgba(1, 1, 1, 0.25)
                                                     : Colors.alpha(Colors.border, 0.8)

    spacing: 2
    Accessible.role: Accessible.StaticText
    Accessible.name: root.keys

    Repeater {
        // By code point, so that a character outside the basic plane stays one key.
        model: Array.from(root.keys)

        Rectangle {
            required property string modelData

            objectName: "key"
            implicitWidth: Math.max(17, glyph.implicitWidth) + 4
            implicitHeight: Math.max(17, glyph.implicitHeight)
            radius: 5
            color: root.keyFill
            border.width: 1
            border.color: root.keyBorder
            Accessible.ignored: true

            Text {
                id: glyph

                anchors.centerIn: parent
                text: parent.modelData
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: root.textColor
                Accessible.ignored: true
            }
        }
    }
}
