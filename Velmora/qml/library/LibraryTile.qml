import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora
import Velmora.Model

// One clip of the library: a 16:9 thumbnail with the pin badge, the active border, the processing
// layer and, while the pointer rests on it, the loop button and the "More actions" menu; under it
// the name (or the rename field) with the NEW and looping marks, and the duration, pixel size and
// loop style (or the progress while the clip is processing). The whole tile carries the context
// menu. The tile keeps no clip state: every change goes out through its signals.
Item {
    id: root

    // The clip: its row of ClipShelf (a delegate's `model`), which the fields below follow.
    property var shelfRow: null
    property string tileClipId: root.shelfRow ? root.shelfRow.clipId : ""
    property string title: root.shelfRow ? root.shelfRow.displayName : ""
    property string customName: root.shelfRow ? root.shelfRow.name : ""
    property string duration: root.shelfRow ? root.shelfRow.durationText : ""
    property int pixelWidth: root.shelfRow ? root.shelfRow.size.width : 0
    property int pixelHeight: root.shelfRow ? root.shelfRow.size.height : 0
    property string styleName: root.shelfRow ? root.shelfRow.loopStyleName : ""
    property bool isActive: root.shelfRow ? root.shelfRow.active : false
    property bool isNewClip: root.shelfRow ? root.shelfRow.isNew : false
    property bool isPinned: root.shelfRow ? root.shelfRow.pinned : false
    property bool isProcessing: root.shelfRow ? root.shelfRow.processing : false
    property string processingLabel: root.shelfRow ? root.shelfRow.stageLabel : ""
    property string movieUrl: root.shelfRow ? root.shelfRow.playbackUrl : ""
    property bool canRestyle: true
    // The tile is in view: only then does it load its thumbnail.
    property bool shown: true

    // Where the keyboard comes back to the tile: its thumbnail.
    readonly property Item keyboardHome: pressArea
    readonly property bool hovering: hover.hovered
    // The keyboard is on the thumbnail or one of its controls: the tile then shows its controls.
    readonly property bool keyboardInside: root.holds(Window.activeFocusItem)
    readonly property Item keyboardAt: Window.activeFocusItem
    // Where the keyboard was before: Shift+Tab from there comes into the tile at the thumbnail,
    // before the tile showed its controls, and goes on to the last of them, so that Shift+Tab
    // walks the tile as Tab does.
    property Item keyboardBefore: null

    function holds(item) {
        for (let at = item; at; at = at.parent) {
            if (at === root)
                return true;
        }
        return false;
    }

    onKeyboardAtChanged: {
        const before = root.keyboardBefore;
        root.keyboardBefore = root.keyboardAt;
        if (root.keyboardAt !== pressArea || !before || root.holds(before))
            return;
        // Tab from there would have come to the thumbnail: the keyboard came forwards.
        if (before.nextItemInFocusChain(true) !== pressArea)
            Qt.callLater(() => {
                if (pressArea.activeFocus && moreButton.visible)
                    moreButton.forceActiveFocus(Qt.BacktabFocusReason);
            });
    }
    // How far a press on the thumbnail has gone towards the pop-out, 0 to 1.
    readonly property real pressProgress: root.hovering ? pressArea.progress : 0
    readonly property bool renaming: nameField.editing
    // One of the tile's menus is open: the tile keeps its highlight and no tooltip covers the menu.
    readonly property bool menuShown: !!menus.item && (menus.item.context.visible
                                                       || menus.item.more.visible)

    readonly property var look: LibraryModel.tileLook(root.isActive, root.isNewClip, root.isPinned,
                                                      root.isProcessing,
                                                      root.hovering || root.menuShown,
                                                      root.renaming, root.canRestyle,
                                                      root.keyboardInside)

    signal togglePin
    signal rename(string newName)
    signal restyle(int chosen)
    signal loop
    signal exportRequested
    signal deleteRequested

    function startRename() {
        nameField.start();
    }

    // A loop through the thumbnail or the loop button; none just after a press popped the
    // preview out.
    function loopIfNotSuppressed() {
        if (!hoverPreview.suppressTap)
            root.loop();
    }

    onHoveringChanged: {
        if (root.hovering)
            hoverPreview.setHovering(!root.renaming, root.movieUrl);
        else
            hoverPreview.setHovering(false, root.movieUrl);
    }

    HoverPreview {
        id: hoverPreview
    }

    implicitWidth: 176
    implicitHeight: column.implicitHeight

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: menus.item.context.popup()
    }

    // The tile's menus exist only while the tile is in view: a long library would otherwise hold
    // three menus for every clip.
    Loader {
        id: menus

        anchors.fill: parent
        active: root.shown

        sourceComponent: Item {
            readonly property alias context: contextMenu
            readonly property alias more: moreMenu
            readonly property alias style: styleMenu

            LibraryTileMenu {
                id: contextMenu

                objectName: "contextMenu"
                tile: root
                withLoop: true
            }
            LibraryTileMenu {
                id: moreMenu

                objectName: "moreMenu"
                tile: root
            }
            LoopStyleMenu {
                id: styleMenu

                objectName: "styleMenu"
                styleName: root.styleName
                onRestyle: style => root.restyle(style)
            }
        }
    }

    ColumnLayout {
        id: column

        width: root.width
        spacing: 6

        Item {
            id: thumbnailArea

            objectName: "thumbnailArea"
            Layout.fillWidth: true
            Layout.preferredHeight: width * 9 / 16
            z: root.pressProgress > 0 ? 1 : 0
            scale: 1 + 0.14 * root.pressProgress

            Behavior on scale {
                SpringAnimation {
                    spring: 5
                    damping: 0.72
                }
            }

            HoverHandler {
                id: hover
            }

            Rectangle {
                anchors.fill: parent
                radius: 12
                color: Colors.fill
            }
            Picture {
                objectName: "thumbnail"
                anchors.fill: parent
                radius: 12
                still: root.shown && root.tileClipId !== "" ? "image://thumbnail/" + root.tileClipId
                                                            : ""
            }
            Picture {
                objectName: "hoverPicture"
                anchors.fill: parent
                radius: 12
                source: hoverPreview.player
                opacity: hoverPreview.player ? 1 : 0
                visible: opacity > 0

                Behavior on opacity {
                    NumberAnimation {
                        duration: Motion.easeOutDuration
                    }
                }
            }
            Rectangle {
                objectName: "processingLayer"
                anchors.fill: parent
                radius: 12
                visible: root.look.processingLayer
                color: Qt.rgba(0, 0, 0, 0.35)

                Spinner {
                    objectName: "processingSpinner"
                    anchors.centerIn: parent
                    width: 24
                    height: 24
                    color: "white"
                    running: parent.visible
                }
            }
            ForcePressArea {
                id: pressArea

                objectName: "thumbnailPress"
                anchors.fill: parent
                enabled: root.look.forceTouch
                // Tab stops on the thumbnail; Space and Return loop the clip, as a click does.
                activeFocusOnTab: enabled
                Keys.onSpacePressed: root.loopIfNotSuppressed()
                Keys.onReturnPressed: root.loopIfNotSuppressed()
                Keys.onEnterPressed: root.loopIfNotSuppressed()
                Accessible.role: Accessible.Button
                Accessible.name: root.title
                onPopped: hoverPreview.pop()
                onClicked: root.loopIfNotSuppressed()
            }

            Item {
                objectName: "hoverControls"
                anchors.fill: parent
                // Its buttons take the keyboard as soon as they are to show.
                visible: opacity > 0 || root.look.hoverControls
                opacity: root.look.hoverControls ? 1 : 0

                Behavior on opacity {
                    NumberAnimation {
                        duration: Motion.easeOutDuration
                        easing.type: Motion.easeOutEasing
                    }
                }

                Rectangle {
                    anchors.fill: parent
                    radius: 12
                    gradient: Gradient {
                        GradientStop {
                            position: 0.0
                            color: Qt.rgba(0, 0, 0, 0.32)
                        }
                        GradientStop {
                            position: 0.5
                            color: Qt.rgba(0, 0, 0, 0.04)
                        }
                        GradientStop {
                            position: 1.0
                            color: Qt.rgba(0, 0, 0, 0.22)
                        }
                    }
                }
                // The loop button's shadow (black at 25 %, 6 points soft, 1 down) keeps its edge
                // on light pictures.
                SoftShadow {
                    objectName: "loopButtonShadow"
                    shape: Qt.rect(loopButton.x, loopButton.y, loopButton.width, loopButton.height)
                    radius: 23
                }
                RoundButton {
                    id: loopButton

                    objectName: "loopButton"
                    anchors.centerIn: parent
                    width: 46
                    height: 46
                    focusPolicy: Qt.TabFocus
                    Keys.onReturnPressed: loopButton.clicked()
                    Keys.onEnterPressed: loopButton.clicked()
                    HelpTip {
                        visible: loopButton.hovered
                        text: qsTr("Loop this clip")
                    }
                    Accessible.name: qsTr("Loop this clip")
                    onClicked: root.loopIfNotSuppressed()
                    contentItem: Icon {
                        name: "repeat"
                        size: 17
                        color: "white"
                    }
                    // A see-through dark material: the white symbol reads on light and dark
                    // pictures alike.
                    background: Rectangle {
                        objectName: "loopButtonMaterial"
                        radius: 23
                        color: Qt.rgba(0, 0, 0, 0.45)
                        border.width: 1
                        border.color: Qt.rgba(1, 1, 1, 0.35)

                        FocusRing {
                            radius: height / 2
                            shown: loopButton.visualFocus
                        }
                    }
                }
                RoundButton {
                    id: moreButton

                    objectName: "moreButton"
                    anchors.top: parent.top
                    anchors.right: parent.right
                    anchors.margins: 6
                    width: 28
                    height: 28
                    focusPolicy: Qt.TabFocus
                    Keys.onReturnPressed: moreButton.clicked()
                    Keys.onEnterPressed: moreButton.clicked()
                    HelpTip {
                        visible: moreButton.hovered && !root.menuShown
                        text: qsTr("More actions")
                    }
                    Accessible.name: qsTr("More actions")
                    onClicked: menus.item.more.popup(moreButton, 0, moreButton.height)
                    contentItem: Icon {
                        name: "ellipsis"
                        size: 13
                        color: "white"
                    }
                    background: Rectangle {
                        radius: 14
                        color: Qt.rgba(0, 0, 0, 0.40)
                        border.width: 1
                        border.color: Qt.rgba(1, 1, 1, 0.20)

                        FocusRing {
                            radius: height / 2
                            shown: moreButton.visualFocus
                        }
                    }
                }
            }

            Rectangle {
                objectName: "pinBadge"
                visible: root.look.pinBadge
                x: 6
                y: 6
                width: 19
                height: 19
                radius: width / 2
                color: Colors.coral

                Icon {
                    anchors.centerIn: parent
                    name: "pin.fill"
                    size: 9
                    color: "white"
                }
            }
            Rectangle {
                objectName: "tileBorder"
                anchors.fill: parent
                radius: 12
                color: "transparent"
                border.width: root.look.coralBorder ? 2 : 1
                border.color: root.look.coralBorder ? Colors.coral : Colors.border

                FocusRing {
                    radius: 15
                    shown: pressArea.activeFocus
                }
            }

            // The pop-out window exists only while the preview is enlarged.
            Loader {
                active: hoverPreview.enlarged

                sourceComponent: PreviewPopout {
                    preview: hoverPreview
                    owner: thumbnailArea
                }
            }
        }

        RowLayout {
            objectName: "nameRow"
            Layout.fillWidth: true
            spacing: 4

            ClipNameField {
                id: nameField

                Layout.fillWidth: true
                font.pixelSize: 12
                shownName: root.title
                ownName: root.customName
                onCommitted: name => root.rename(name)
            }
            Text {
                objectName: "title"
                Layout.fillWidth: true
                visible: !root.look.nameField
                text: root.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 12
                font.weight: Font.Medium
                color: Colors.textPrimary
            }
            Rectangle {
                objectName: "newBadge"
                visible: root.look.newBadge
                implicitWidth: newText.implicitWidth + 10
                implicitHeight: newText.implicitHeight + 4
                radius: height / 2
                color: Colors.coralFill

                Text {
                    id: newText

                    objectName: "newBadgeText"
                    anchors.centerIn: parent
                    text: "NEW"
                    textFormat: Text.PlainText
                    font: Typeface.font("JetBrainsMono-Bold", 8)
                    color: Colors.onCoral
                }
            }
            Icon {
                objectName: "loopingIcon"
                visible: root.look.loopingIcon
                name: "repeat"
                size: 11
                color: Colors.coralInk
                Accessible.ignored: false
                Accessible.name: qsTr("Looping")
            }
        }

        RowLayout {
            objectName: "processingRow"
            Layout.fillWidth: true
            visible: root.look.processingRow
            spacing: 4

            Spinner {
                implicitWidth: 12
                implicitHeight: 12
                running: parent.visible
            }
            Text {
                objectName: "processingText"
                Layout.fillWidth: true
                text: root.processingLabel !== "" ? root.processingLabel : qsTr("Processing…")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font: Typeface.font("JetBrainsMono-Medium", 10)
                color: Colors.textSecondary
            }
        }

        RowLayout {
            objectName: "infoRow"
            Layout.fillWidth: true
            visible: !root.look.processingRow
            spacing: 4

            Text {
                objectName: "durationText"
                text: root.duration
                textFormat: Text.PlainText
                font: Typeface.font("JetBrainsMono-Medium", 10)
                color: Colors.textSecondary
            }
            Text {
                objectName: "sizeText"
                text: qsTr("%1\u00d7%2").arg(root.pixelWidth).arg(root.pixelHeight)
                textFormat: Text.PlainText
                font: Typeface.font("JetBrainsMono-Regular", 10)
                color: Colors.textSecondary
            }
            LoopStyleBadge {
                id: styleBadge

                objectName: "styleBadge"
                style: root.styleName
                showsFallback: root.look.styleMenu
                HelpTip {
                    visible: root.look.styleMenu && styleHover.hovered
                    text: qsTr("Change loop style")
                }

                HoverHandler {
                    id: styleHover
                }
                TapHandler {
                    enabled: root.look.styleMenu
                    onTapped: menus.item.style.popup(styleBadge, 0, styleBadge.height)
                }
            }
            // The style follows the size; the rest of the row stays empty.
            Item {
                Layout.fillWidth: true
            }
        }
    }
}
