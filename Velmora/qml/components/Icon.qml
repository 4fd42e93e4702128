import QtQuick
import Velmora

// A symbol drawn as a glyph of the icon font: `color` colours it, `size` is its size in points
// (the font is set larger, see Icons.pixelSize, since its glyphs fill little of their em).
// A composed symbol draws its main glyph a little smaller at the leading side and a badge glyph
// at the lower trailing corner, all within the same square. Decorative: the control that shows
// it carries the accessible name.
Text {
    id: root

    property string name
    property int size: 13

    readonly property int pixels: Icons.pixelSize(root.size)
    readonly property string badge: Icons.badge(root.name)
    readonly property int mainPixels: root.badge === "" ? root.pixels : Math.round(root.pixels * 0.8)

    text: Icons.glyph(root.name)
    textFormat: Text.PlainText
    font.family: Icons.family
    font.pixelSize: root.mainPixels
    rightPadding: root.pixels - root.mainPixels
    topPadding: root.badge === "" ? 0 : Math.round(root.pixels * 0.12)
    bottomPadding: root.pixels - root.mainPixels - root.topPadding
    verticalAlignment: Text.AlignVCenter
    horizontalAlignment: Text.AlignHCenter
    transform: Scale {
        origin.x: root.width / 2
        xScale: Icons.mirrored(root.name) ? -1 : 1
    }
    Accessible.ignored: true

    Text {
        objectName: "iconBadge"
        visible: root.badge !== ""
        x: (root.width - root.implicitWidth) / 2 + root.pixels * 0.552
        y: (root.height - root.implicitHeight) / 2 + root.pixels * 0.18
        text: root.badge
        textFormat: Text.PlainText
        font.family: Icons.family
        font.pixelSize: Math.round(root.pixels * 0.7)
        color: root.color
        Accessible.ignored: true
    }
}
