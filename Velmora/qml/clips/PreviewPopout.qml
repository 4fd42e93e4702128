import QtQuick
import QtQuick.Window
import Velmora

// The enlarged preview of a hovered clip: a 480 × 270 frameless window beside its owner (the
// thumbnail), showing the owner's own player fitted on black while the preview is enlarged. It
// tells the preview of every press in the program and of its owner going out of sight; the
// preview decides when it closes.
Window {
    id: root

    property HoverPreview preview
    property Item owner

    function place() {
        if (!root.owner || !root.owner.Window.window)
            return;
        const origin = root.owner.mapToGlobal(0, 0);
        const screen = root.owner.Screen;
        const frame = root.preview.popoutFrame(
            Qt.rect(Math.round(origin.x), Math.round(origin.y), Math.round(root.owner.width),
                    Math.round(root.owner.height)),
            Qt.rect(screen.virtualX, screen.virtualY, screen.width, screen.height));
        root.x = frame.x;
        root.y = frame.y;
    }

    // Transient for the panel: the panel counts a press on it as a press on itself.
    transientParent: root.owner ? root.owner.Window.window : null
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
           | Qt.WindowDoesNotAcceptFocus
    width: 480
    height: 270
    color: "black"
    visible: !!root.preview && root.preview.enlarged && !!root.preview.player

    onVisibleChanged: {
        if (root.visible)
            root.place();
    }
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

    Picture {
        objectName: "popoutPicture"
        anchors.fill: parent
        source: root.preview ? root.preview.player : null
        fillMode: Picture.Fit
    }
}
