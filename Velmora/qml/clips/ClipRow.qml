import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora
import Velmora.Model

// One clip as a compact row of the home screen's clip list: a thumbnail that plays the clip while
// the pointer is over the row (a long or deep press pops out an enlarged preview), the name
// (renamable in place), duration and pixel size, the loop-style badge, and on hover round buttons
// to rename, pin and delete. A right click opens the same actions. A click reports `tapped`,
// unless it was the press that popped the preview out, and never while the loop is rendered.
//
// The row changes no clip itself: every change goes out through its signals, and only the actions
// whose `can…` flag is set are offered.
Item {
    id: root

    // The clip: its row of ClipShelf (a delegate's `model`), which the fields below follow; a row
    // without one is given the fields themselves.
    property var shelfRow: null
    property string displayName: root.shelfRow ? root.shelfRow.displayName : ""
    property string name: root.shelfRow ? root.shelfRow.name : ""  // "" when it has none
    property string durationText: root.shelfRow ? root.shelfRow.durationText : ""
    property size pixelSize: root.shelfRow ? root.shelfRow.size : Qt.size(0, 0)
    property string loopStyleName: root.shelfRow ? root.shelfRow.loopStyleName : ""
    property url playbackUrl: root.shelfRow ? root.shelfRow.playbackUrl : ""
    property url thumbnailSource: root.shelfRow ? "image://thumbnail/" + root.shelfRow.clipId : ""
    // Its standing.
    property bool isActive: root.shelfRow ? root.shelfRow.active : false
    property bool isNew: root.shelfRow ? root.shelfRow.isNew : false
    property bool isPinned: root.shelfRow ? root.shelfRow.pinned : false
    property bool isProcessing: root.shelfRow ? root.shelfRow.processing : false
    property string processingLabel: root.shelfRow ? root.shelfRow.stageLabel : ""
    // The actions offered.
    property bool canPin: false
    property bool canRename: false
    property bool canDelete: false
    property bool canRestyle: false

    signal tapped
    signal togglePin
    signal renamed(string name)
    signal deleteClip
    signal restyle(int style)

    // View-local state.
    readonly property bool isRenaming: nameField.editing
    readonly property bool hovering: rowHover.hovered
    // The row's context menu is open: the row keeps its highlight, so that the menu's row shows.
    property bool contextMenuShown: false
    // The keyboard is on the row or one of its controls: the row then shows its buttons.
    readonly property bool keyboardInside: {
        for (let item = Window.activeFocusItem; item; item = item.parent) {
            if (item === root)
                return true;
        }
        return false;
    }
    // The instant switch's shortcut as the user has it, for the pin's texts.
    property string instantShortcut: root.instantShortcutNow()
    readonly property real pressProgress: root.hovering ? pressArea.progress : 0
    property alias preview: hoverPreview
    readonly property var look: ClipRows.look({
        isActive: root.isActive, isNew: root.isNew, isPinned: root.isPinned,
        isProcessing: root.isProcessing, isRenaming: root.isRenaming,
        hovering: root.hovering || root.contextMenuShown,
        focused: root.keyboardInside,
        pinHovering: pinButton.hovered, renameHovering: renameButton.hovered,
        deleteHovering: deleteButton.hovered, canPin: root.canPin, canRename: root.canRename,
        canDelete: root.canDelete, canRestyle: root.canRestyle
    })

    function startRename() {
        nameField.start();
    }
    function tapIfNotSuppressed() {
        if (!hoverPreview.suppressTap)
            root.tapped();
    }
    function tint(name) {
        return Colors[name];
    }
    // A text of the look, translated, with the shortcut in place of its "%1".
    function shown(text) {
        const translated = qsTranslate("ClipRows", text);
        return text.indexOf("%1") < 0 ? translated : translated.arg(root.instantShortcut);
    }
    function instantShortcutNow() {
        return HotkeysModel.keycapKeys(HotkeyAction.Instant).join("+");
    }
    // Going forwards the keyboard comes into the row at the row itself; at one of its controls
    // it came backwards, before the row showed its buttons: it goes on to the last one shown, so
    // that Shift+Tab walks the row as Tab does.
    onKeyboardInsideChanged: {
        if (root.keyboardInside)
            Qt.callLater(root.keyboardToLastButton);
    }
    function keyboardToLastButton() {
        const stops = [styleButton, renameButton, pinButton, deleteButton];
        let at = stops.length - 1;
        while (at >= 0 && !stops[at].activeFocus)
            --at;
        let last = stops.length - 1;
        while (last > at && !(stops[last].visible && stops[last].enabled
                              && stops[last].activeFocusOnTab))
            --last;
        if (at >= 0 && last > at)
            stops[last].forceActiveFocus(Qt.BacktabFocusReason);
    }

    Connections {
        target: HotkeysModel
        function onBindingsChanged() {
            root.instantShortcut = root.instantShortcutNow();
        }
    }

    implicitWidth: 360
    implicitHeight: content.implicitHeight + 12

    onHoveringChanged: {
        if (root.hovering)
            hoverPreview.setHovering(!root.isRenaming, root.playbackUrl);
        else
            hoverPreview.setHovering(false, root.playbackUrl);
    }

    HoverPreview {
        id: hoverPreview
    }

    HoverHandler {
        id: rowHover
    }

    Rectangle {
        objectName: "rowBackground"
        anchors.fill: parent
        radius: 12
        color: root.look.background === "renaming" ? Colors.alpha(Colors.fill, 0.6)
             : root.look.background === "hover" ? Colors.alpha(Colors.fill, 0.5)
             : "transparent"
        Behavior on color {
            ColorAnimation {
                duration: Motion.easeOutDuration
            }
        }

        FocusRing {
            anchors.margins: 1
            radius: 11
            shown: rowButton.activeFocus
        }
    }

    // The whole row is the button; the right button opens the context menu in any state.
    MouseArea {
        id: rowButton
        objectName: "rowButton"
        anchors.fill: parent
        // Tab stops on the row while a click on it would tap; Space and Return tap.
        activeFocusOnTab: root.look.isButton && root.look.tappable
        Keys.onSpacePressed: root.tapIfNotSuppressed()
        Keys.onReturnPressed: root.tapIfNotSuppressed()
        Keys.onEnterPressed: root.tapIfNotSuppressed()
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        Accessible.role: Accessible.Button
        Accessible.name: root.displayName
        Accessible.onPressAction: root.tapIfNotSuppressed()
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton) {
                root.openContextMenu(mouse.x, mouse.y);
                return;
            }
            hoverPreview.setPresented(false);
            if (root.look.isButton && root.look.tappable)
                root.tapIfNotSuppressed();
        }
    }

    function openContextMenu(x, y) {
        const menu = contextMenuComponent.createObject(root);
        menu.aboutToShow.connect(() => root.contextMenuShown = true);
        menu.closed.connect(() => {
            root.contextMenuShown = false;
            menu.destroy();
        });
        menu.popup(root, x, y);
    }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 6
        spacing: 8

        Item {
            id: thumbnailArea
            objectName: "thumbnailArea"
            Layout.preferredWidth: 56
            Layout.preferredHeight: 32
            z: root.pressProgress > 0 ? 1 : 0
            scale: 1 + 0.22 * root.pressProgress

            Behavior on scale {
                SpringAnimation {
                    spring: 5
                    damping: 0.45
                }
            }

            Rectangle {
                anchors.fill: parent
                radius: 7
                color: Colors.fill
            }
            Picture {
                objectName: "thumbnailPicture"
                anchors.fill: parent
                radius: 7
                still: root.thumbnailSource
            }
            Picture {
                objectName: "hoverPicture"
                anchors.fill: parent
                radius: 7
                source: hoverPreview.player
                opacity: hoverPreview.player ? 1 : 0
                visible: opacity > 0
                Behavior on opacity {
                    NumberAnimation {
                        duration: Motion.easeOutDuration
                    }
                }
            }
            ForcePressArea {
                id: pressArea
                objectName: "pressArea"
                anchors.fill: parent
                enabled: root.look.tappable
                Accessible.role: Accessible.Button
                Accessible.name: root.displayName
                onPopped: hoverPreview.pop()
                onClicked: root.tapIfNotSuppressed()
                onPressedChanged: {
                    if (pressed)
                        hoverPreview.setPresented(false);
                }
            }
            Rectangle {
                objectName: "activeBorder"
                anchors.fill: parent
                radius: 7
                color: "transparent"
                border.width: 1.5
                border.color: root.isActive ? Colors.coral : "transparent"
            }

            PreviewPopout {
                preview: hoverPreview
                owner: thumbnailArea
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            Item {
                Layout.fillWidth: true
                implicitHeight: nameText.implicitHeight

                Text {
                    id: nameText
                    objectName: "nameText"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    visible: !root.isRenaming
                    text: root.displayName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    color: Colors.textPrimary
                }
                ClipNameField {
                    id: nameField
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    font.pixelSize: 13
                    shownName: root.displayName
                    ownName: root.name
                    onCommitted: name => root.renamed(name)
                }
            }

            RowLayout {
                objectName: "processingLine"
                visible: root.isProcessing
                spacing: 4

                Spinner {
                    objectName: "processingSpinner"
                    Layout.preferredWidth: 10
                    Layout.preferredHeight: 10
                    running: root.isProcessing
                }
                Text {
                    objectName: "processingText"
                    text: root.processingLabel !== "" ? root.processingLabel : qsTr("Processing…")
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    font.weight: Font.Medium
                    color: Colors.textSecondary
                }
            }

            RowLayout {
                objectName: "detailsLine"
                visible: !root.isProcessing
                spacing: 5

                Text {
                    objectName: "durationText"
                    text: root.durationText
                    textFormat: Text.PlainText
                    font: Typeface.font("JetBrainsMono-Regular", 10)
                    color: Colors.textSecondary
                }
                Text {
                    objectName: "sizeText"
                    text: qsTr("%1×%2").arg(Math.round(root.pixelSize.width))
                                       .arg(Math.round(root.pixelSize.height))
                    textFormat: Text.PlainText
                    font: Typeface.font("JetBrainsMono-Regular", 10)
                    color: Colors.textSecondary
                }
                LoopStyleBadge {
                    id: badge
                    objectName: "styleBadge"
                    style: root.loopStyleName
                    showsFallback: root.look.styleIsMenu

                    MouseArea {
                        id: styleButton
                        objectName: "styleButton"
                        anchors.fill: parent
                        enabled: root.look.styleIsMenu
                        activeFocusOnTab: enabled
                        Keys.onSpacePressed: styleMenu.popup(badge, 0, badge.height)
                        Keys.onReturnPressed: styleMenu.popup(badge, 0, badge.height)
                        Keys.onEnterPressed: styleMenu.popup(badge, 0, badge.height)
                        Accessible.role: Accessible.ButtonMenu
                        Accessible.name: qsTr("Change loop style")
                        // A screen reader's Press opens the menu, as a click does.
                        Accessible.onPressAction: {
                            if (enabled)
                                styleMenu.popup(badge, 0, badge.height);
                        }
                        hoverEnabled: true
                        HelpTip {
                            visible: styleButton.containsMouse
                            text: qsTr("Change loop style")
                        }
                        onClicked: styleMenu.popup(badge, 0, badge.height)

                        FocusRing {
                            radius: height / 2
                            shown: styleButton.activeFocus
                        }
                    }
                    LoopStyleMenu {
                        id: styleMenu
                        objectName: "styleMenu"
                        styleName: root.loopStyleName
                        onRestyle: style => root.restyle(style)
                    }
                }
            }
        }

        Item {
            Layout.fillWidth: true
        }

        RowLayout {
            objectName: "trailingGroup"
            visible: root.look.showsTrailing
            spacing: 8

            Rectangle {
                objectName: "newTag"
                visible: root.look.showsNewTag
                implicitWidth: newText.implicitWidth + 10
                implicitHeight: newText.implicitHeight + 4
                radius: height / 2
                color: Colors.coralFill

                Text {
                    id: newText
                    objectName: "newTagText"
                    anchors.centerIn: parent
                    text: "NEW"
                    textFormat: Text.PlainText
                    font: Typeface.font("JetBrainsMono-Bold", 8)
                    color: Colors.onCoral
                }
            }
            RoundHoverButton {
                id: renameButton
                objectName: "renameButton"
                visible: root.look.hasRenameButton
                shown: root.look.renameShown
                symbol: "pencil"
                tint: root.tint(root.look.renameTint)
                hoverFill: Colors.alpha(Colors.fill, 0.7)
                help: qsTr("Rename clip")
                onClicked: root.startRename()
            }
            RoundHoverButton {
                id: pinButton
                objectName: "pinButton"
                visible: root.look.hasPinButton
                shown: root.look.pinShown
                symbol: root.look.pinSymbol
                tilt: root.look.pinTilt
                tint: root.tint(root.look.pinTint)
                hoverFill: Colors.alpha(Colors.fill, 0.7)
                help: root.shown(root.look.pinHelp)
                onClicked: root.togglePin()
            }
            RoundHoverButton {
                id: deleteButton
                objectName: "deleteButton"
                visible: root.look.hasDeleteButton
                shown: root.look.deleteShown
                symbol: "trash"
                tint: root.tint(root.look.deleteTint)
                hoverFill: Colors.alpha(Colors.danger, 0.12)
                help: qsTr("Delete clip")
                onClicked: root.deleteClip()
            }
            Icon {
                objectName: "loopMark"
                visible: root.look.showsLoopMark
                name: "repeat"
                size: 11
                color: Colors.coralInk
            }
        }
    }

    Component {
        id: contextMenuComponent

        PopupMenu {
            id: contextMenu
            objectName: "contextMenu"

            readonly property var kinds: root.look.contextMenu.map(entry => entry.kind)
            readonly property var texts: root.look.contextMenu.map(entry => root.shown(entry.text))

            Component.onCompleted: {
                // Only the entries the row's state offers, in their order.
                for (let i = contextMenu.count - 1; i >= 0; --i) {
                    const item = contextMenu.itemAt(i);
                    if (!item.subMenu && contextMenu.kinds.indexOf(item.kind) < 0)
                        contextMenu.removeItem(item);
                }
                if (contextMenu.kinds.indexOf("loopStyle") < 0)
                    contextMenu.removeMenu(styleSubmenu);
            }

            PopupMenuItem {
                readonly property string kind: "rename"
                objectName: "renameItem"
                text: qsTr("Rename…")
                onTriggered: root.startRename()
            }
            LoopStyleMenu {
                id: styleSubmenu
                styleName: root.loopStyleName
                onRestyle: style => root.restyle(style)
            }
            PopupMenuItem {
                readonly property string kind: "pin"
                objectName: "pinItem"
                text: contextMenu.texts[contextMenu.kinds.indexOf("pin")] ?? ""
                onTriggered: root.togglePin()
            }
            PopupMenuSeparator {
                readonly property string kind: "divider"
            }
            PopupMenuItem {
                readonly property string kind: "delete"
                readonly property var entry: root.look.contextMenu[contextMenu.kinds.indexOf("delete")]
                objectName: "deleteItem"
                text: qsTr("Delete")
                symbol: entry ? entry.symbol : ""
                tint: entry && entry.destructive ? Colors.danger : Colors.textPrimary
                onTriggered: root.deleteClip()
            }
        }
    }
}
