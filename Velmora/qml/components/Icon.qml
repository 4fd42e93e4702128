import QtQuick
import Velmora

// A symbol drawn as a glyph of the icon font: `color` colours it, `size` is its pixel size.
// Decorative: the control that shows it carries the accessible name.
Text {
    id: root

    property string name
    property int size: 13

    text: Icons.glyph(root.name)
    textFormat: Text.PlainText
    font.family: Icons.family
    font.pixelSize: root.size
    verticalAlignment: Text.AlignVCenter
    horizontalAlignment: Text.AlignHCenter
    Accessible.ignored: true
}
