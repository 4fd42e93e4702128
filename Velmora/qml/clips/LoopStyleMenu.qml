import QtQuick
import QtQuick.Controls.Basic
import Velmora

// The loop-style choices of one clip: "Ping-pong", "Simulated lag", "AI morph", the current one
// checked and disabled. Titled "Loop style" where it is a submenu. A choice is only reported
// (`restyle` with the LoopStyle value); the clip keeps its style until the caller hands a new one.
PopupMenu {
    id: root

    // The clip's stored style name ("" when none).
    property string styleName
    readonly property var items: ClipRows.styleItems(root.styleName)

    signal restyle(int style)

    title: qsTr("Loop style")

    PopupMenuItem {
        objectName: "styleItem0"
        text: qsTranslate("ClipRows", root.items[0].text)
        checkable: root.items[0].current
        checked: root.items[0].current
        enabled: !root.items[0].current
        onTriggered: root.restyle(root.items[0].style)
    }
    PopupMenuItem {
        objectName: "styleItem1"
        text: qsTranslate("ClipRows", root.items[1].text)
        checkable: root.items[1].current
        checked: root.items[1].current
        enabled: !root.items[1].current
        onTriggered: root.restyle(root.items[1].style)
    }
    PopupMenuItem {
        objectName: "styleItem2"
        text: qsTranslate("ClipRows", root.items[2].text)
        checkable: root.items[2].current
        checked: root.items[2].current
        enabled: !root.items[2].current
        onTriggered: root.restyle(root.items[2].style)
    }
}
