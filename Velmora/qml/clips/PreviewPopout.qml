import QtQuick
import QtQuick.Window
import Velmora

// The enlarged preview of a hovered clip: a 480 × 270 card beside the panel, never over it, level
// with its owner (the thumbnail) and inside the work area, showing the owner's own player fitted
// on black while the preview is enlarged, with the kit's rounded corners, border and a soft
// shadow, in a frameless window that leaves room for the shadow. Where the desktop blends the panel's window (its colour is see-through) the window is
// clear and only the card and its shadow show; where nothing blends, the card sits on an opaque
// plate of the panel's material with the panel's hairline edge. It is placed before it shows, so
// that no window manager puts it over the owner, where the pointer rests while the user watches.
// It tells the preview of every press in the program and of its owner going out of sight; the
// preview decides when it closes.
Window {
    id: root

    property HoverPreview preview
    property Item owner
    // The material around the card: room for its shadow (black at 25 %, 6 points soft, 1 down).
    readonly property int margin: 8
    // The desktop blends windows: the panel's own window is drawn see-through.
    readonly property bool translucent: !!root.owner && !!root.owner.Window.window
                                        && root.owner.Window.window.color.a < 1

    function place() {
        if (!root.owner || !root.owner.Window.window)
            return;
        const frame = root.preview.popoutFrameFor(root.owner, root.margin);
        root.x = frame.x - root.margin;
        root.y = frame.y - root.margin;
    }

    // Transient for the panel: the panel counts a press on it as a press on itself.
    transientParent: root.owner ? root.owner.Window.window : null
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
           | Qt.WindowDoesNotAcceptFocus
    width: 480 + 2 * root.margin
    height: 270 + 2 * root.margin
    // Opaque where nothing blends: unblended alpha comes out dark.
    color: root.translucent ? "transparent" : Colors.panelBackground
    visible: false

    readonly property bool wanted: !!root.preview && root.preview.enlarged && !!root.preview.player
    function present() {
        if (root.wanted)
            root.place();
        root.visible = root.wanted;
    }
    onWantedChanged: root.present()
    Component.onCompleted: root.present()
    onClosing: root.preview.setPresented(false)

    readonly property bool ownerShown: !!root.owner && root.owner.visible
    onOwnerShownChanged: {
        if (!root.ownerShown && root.preview)
            root.preview.ownerHidden();
    }

    PressWatcher {
        window: root
        active: root.visible
        onPressed: onWindow => root.preview.pressed(onWindow)
    }

    // The plate's hairline edge, as the panel has.
    Rectangle {
        objectName: "plateEdge"
        visible: !root.translucent
        anchors.fill: parent
        color: "transparent"
        border.width: 1
        border.color: Colors.alpha(Colors.border, 0.6)
    }

    SoftShadow {
        shape: Qt.rect(card.x, card.y, card.width, card.height)
        radius: 12
    }

    Item {
        id: card

        objectName: "popoutCard"
        x: root.margin
        y: root.margin
        width: 480
        height: 270

        Rectangle {
            anchors.fill: parent
            radius: 12
            color: "black"
        }
        Picture {
            objectName: "popoutPicture"
            anchors.fill: parent
            radius: 12
            source: root.preview ? root.preview.player : null
            fillMode: Picture.Fit
        }
        Rectangle {
            objectName: "popoutBorder"
            anchors.fill: parent
            radius: 12
            color: "transparent"
            border.width: 1
            border.color: Colors.alpha(Colors.border, 0.7)
        }
    }
}
