import QtQuick
import QtQuick.Layouts
import Velmora

// A captioned card of settings rows. The rows follow each other without spacing; a separator
// between rows belongs to the content.
ColumnLayout {
    id: root

    property string title
    // A symbol name; empty for none.
    property string icon
    default property alias content: body.data

    spacing: 8

    SectionLabel {
        text: root.title
        icon: root.icon
    }
    CardBackground {
        Layout.fillWidth: true
        implicitHeight: body.implicitHeight

        ColumnLayout {
            id: body

            width: parent.width
            spacing: 0
        }
    }
}
