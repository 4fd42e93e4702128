import QtQuick
import QtQuick.Controls.Basic
import Velmora

// The small picture floating over the viewers card, 123 × 69 with rounded corners. It sits in
// corner `corner` of its parent (the card), follows a drag (kept inside the card) and springs
// into the nearest corner when released, which `moved(corner)` reports; a press that moves less
// than 3 points is a click (`clicked`). With `hideButton`, the pointer over it shows a close
// symbol that fires `hide`. HomeRules gives every position.
Item {
    id: root

    property int corner: 1
    property string tag
    property bool hideButton: false
    default property alias content: frame.data

    // The drag now in progress, in the card's coordinates.
    property point pressAt: Qt.point(0, 0)
    property bool dragging: false
    property point dragOffset: Qt.point(0, 0)
    readonly property bool hovering: mouse.containsMouse || hideControl.hovered
    readonly property real cardWidth: root.parent ? root.parent.width : 0
    readonly property real cardHeight: root.parent ? root.parent.height : 0
    readonly property point anchorPoint: HomeRules.pipAnchor(root.corner, root.cardWidth,
                                                             root.cardHeight)

    signal clicked
    signal moved(int corner)
    signal hide

    width: 123
    height: 69
    x: root.anchorPoint.x + root.dragOffset.x - root.width / 2
    y: root.anchorPoint.y + root.dragOffset.y - root.height / 2

    Behavior on x {
        enabled: !root.dragging
        NumberAnimation {
            duration: Motion.springDuration
            easing.type: Motion.springEasing
            easing.overshoot: Motion.springOvershoot
        }
    }
    Behavior on y {
        enabled: !root.dragging
        NumberAnimation {
            duration: Motion.springDuration
            easing.type: Motion.springEasing
            easing.overshoot: Motion.springOvershoot
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: 9
        color: "black"
    }
    Item {
        id: frame

        objectName: "pipContent"
        anchors.fill: parent
    }
    PreviewTag {
        objectName: "pipTag"
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 3
        visible: root.tag !== ""
        text: root.tag
    }
    Rectangle {
        anchors.fill: parent
        radius: 9
        color: "transparent"
        border.width: 1
        border.color: Colors.alpha(Colors.border, 0.8)
    }

    MouseArea {
        id: mouse

        objectName: "pipArea"
        anchors.fill: parent
        hoverEnabled: true
        preventStealing: true
        cursorShape: Qt.PointingHandCursor

        function inCard(x: real, y: real): point {
            return mouse.mapToItem(root.parent, x, y);
        }

        onPressed: event => {
            root.pressAt = mouse.inCard(event.x, event.y);
            root.dragging = false;
        }
        onPositionChanged: event => {
            if (!mouse.pressed)
                return;
            const at = mouse.inCard(event.x, event.y);
            const dx = at.x - root.pressAt.x;
            const dy = at.y - root.pressAt.y;
            if (!root.dragging && Math.hypot(dx, dy) < 3)
                return;
            root.dragging = true;
            root.dragOffset = HomeRules.pipDragOffset(root.corner, root.cardWidth,
                                                      root.cardHeight, dx, dy);
        }
        onReleased: event => {
            if (!root.dragging) {
                root.clicked();
                return;
            }
            const at = mouse.inCard(event.x, event.y);
            const next = HomeRules.pipCornerAfterDrag(root.corner, root.cardWidth,
                                                      root.cardHeight, at.x - root.pressAt.x,
                                                      at.y - root.pressAt.y);
            root.dragging = false;
            root.dragOffset = Qt.point(0, 0);
            root.moved(next);
        }
        onCanceled: {
            root.dragging = false;
            root.dragOffset = Qt.point(0, 0);
        }
    }

    Button {
        id: hideControl

        objectName: "hideButton"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 3
        visible: root.hideButton && root.hovering
        implicitWidth: 18
        implicitHeight: 18
        padding: 0
        hoverEnabled: true
        focusPolicy: Qt.NoFocus
        Accessible.name: qsTr("Hide the viewers view")
        background: Rectangle {
            radius: width / 2
            color: Qt.rgba(0, 0, 0, 0.45)
        }
        contentItem: Icon {
            name: "xmark.circle.fill"
            size: 12
            color: Qt.rgba(1, 1, 1, 0.85)
        }
        HelpTip {
            visible: hideControl.hovered
            text: qsTr("Hide the viewers view")
        }
        onClicked: root.hide()
    }
}
