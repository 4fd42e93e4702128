import QtQuick
import Velmora

// A shortcut drawn as keyboard keys: one key per name of `keys`, in order, as the hot-key display
// rules name them (HotkeysModel.keycapKeys(id) for a shortcut of the store, keycapKeysOf(text)
// for a fixed one: ["Ctrl", "Alt", "L"], ["Space"], ["Shift", "⏎"]). For assistive technology the
// keycap is one text: the names joined by "+", as the shortcut reads ("Ctrl+Alt+L").
Row {
    id: root

    enum Tone {
        Muted,
        OnAccent
    }

    property list<string> keys
    property int tone: Keycap.Tone.Muted

    readonly property bool onAccent: root.tone === Keycap.Tone.OnAccent
    // On the coral button the keys are sunk in its pressed shade, which its text reads on.
    readonly property color textColor: root.onAccent ? Colors.onCoral : Colors.textSecondary
    readonly property color keyFill: root.onAccent ? Colors.coralFillPressed
                                                   : Colors.alpha(Colors.fill, 0.7)
    // A muted key's edge is drawn darker than the border colour: on a tinted button (the home
    // screen's "Switch to loop") a border-coloured edge would vanish in light mode.
    readonly property color keyBorder: root.onAccent ? Colors.alpha(Colors.onCoral, 0.25)
                                                     : Colors.alpha(Colors.textTertiary, 0.6)

    spacing: 2
    Accessible.role: Accessible.StaticText
    Accessible.name: root.keys.join("+")

    Repeater {
        model: root.keys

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
