import QtQuick
import QtQuick.Controls.Basic
import Velmora

// The loop-style choices of one clip, one item per style ("Ping-pong", "Simulated lag", "AI
// morph"), the current one checked and disabled. Titled "Loop style" where it is a submenu. A
// choice is only reported (`restyle` with the LoopStyle value); the clip keeps its style until
// the caller hands a new one.
PopupMenu {
    id: root

    // The clip's stored style name ("" when none).
    property string styleName
    readonly property var items: ClipRows.styleItems(root.styleName)

    signal restyle(int style)

    title: qsTr("Loop style")

    // One item per style; they stay when the style changes, reading their choice anew.
    Instantiator {
        model: root.items.length

        PopupMenuItem {
            required property int index
            readonly property var choice: root.items[index]

            objectName: "styleItem" + index
            text: qsTranslate("ClipRows", choice.text)
            checkable: choice.current
            checked: choice.current
            enabled: !choice.current
            onTriggered: root.restyle(choice.style)
        }

        onObjectAdded: (index, object) => root.insertItem(index, object)
        onObjectRemoved: (index, object) => root.removeItem(object)
    }
}
