import QtQuick

// A soft shadow around a rounded shape, drawn without shaders (the software scene graph draws
// none): rings growing out of the shape, each a little fainter, offset down. Give it the shape's
// rectangle in its parent's coordinates; it draws below the shape when declared before it.
Item {
    id: root

    // The shape's rectangle and corner radius.
    property rect shape
    property real radius: 0
    // How far the shadow reaches, its darkest opacity and how far it falls down.
    property int softness: 6
    property real strength: 0.25
    property real drop: 1

    Repeater {
        model: root.softness

        Rectangle {
            required property int index

            x: root.shape.x - index - 1
            y: root.shape.y - index - 1 + root.drop
            width: root.shape.width + 2 * (index + 1)
            height: root.shape.height + 2 * (index + 1)
            radius: root.radius + index + 1
            color: "transparent"
            border.width: 1
            border.color: Qt.rgba(0, 0, 0,
                                  root.strength * (root.softness - index) / (root.softness + 1))
        }
    }
}
