import QtQuick
import Velmora

// An animated miniature of a settings window showing where the camera extension is switched on:
// scroll down to "Extensions", choose "By Category", open "Camera Extensions", turn Velmora on.
// Nine steps loop while `running`: 1.1 s on steps 0 and 8, 1.15 s on the others, each change
// eased over 0.5 s. With `reduceMotion` (the desktop's, from Motion) the window shows the
// finished picture (step 7) and the four captions are listed. Takes no input and changes nothing.
Column {
    id: root

    property bool running: true
    property bool reduceMotion: Motion.reduceMotion
    // 0...8; continues from where it was when the loop starts again.
    property int step: 0

    readonly property int canvasW: 280
    readonly property int canvasH: 150
    readonly property int sidebarW: 72
    readonly property int contentX: 176
    readonly property color systemBlue: "#0a84ff"

    // The nine steps as data: the caption shown (1...4), what the window shows, where the
    // pointer is and whether it presses, and how long the step stays, in milliseconds.
    readonly property var steps: [
        { caption: 1, scrolled: false, byCategory: false, rowHighlighted: false, sheetShown: false,
          switchOn: false, pointerShown: false, pressed: false, pointer: Qt.point(252, 134),
          dwell: 1100 },
        { caption: 1, scrolled: true, byCategory: false, rowHighlighted: false, sheetShown: false,
          switchOn: false, pointerShown: true, pressed: false, pointer: Qt.point(252, 134),
          dwell: 1150 },
        { caption: 2, scrolled: true, byCategory: false, rowHighlighted: false, sheetShown: false,
          switchOn: false, pointerShown: true, pressed: false, pointer: Qt.point(223, 62),
          dwell: 1150 },
        { caption: 2, scrolled: true, byCategory: true, rowHighlighted: false, sheetShown: false,
          switchOn: false, pointerShown: true, pressed: true, pointer: Qt.point(223, 62),
          dwell: 1150 },
        { caption: 3, scrolled: true, byCategory: true, rowHighlighted: true, sheetShown: false,
          switchOn: false, pointerShown: true, pressed: false, pointer: Qt.point(root.contentX, 94),
          dwell: 1150 },
        { caption: 3, scrolled: true, byCategory: true, rowHighlighted: true, sheetShown: true,
          switchOn: false, pointerShown: true, pressed: true, pointer: Qt.point(root.contentX, 94),
          dwell: 1150 },
        { caption: 4, scrolled: true, byCategory: true, rowHighlighted: false, sheetShown: true,
          switchOn: false, pointerShown: true, pressed: false, pointer: Qt.point(243, 94),
          dwell: 1150 },
        { caption: 4, scrolled: true, byCategory: true, rowHighlighted: false, sheetShown: true,
          switchOn: true, pointerShown: true, pressed: true, pointer: Qt.point(243, 94),
          dwell: 1150 },
        { caption: 4, scrolled: true, byCategory: true, rowHighlighted: false, sheetShown: true,
          switchOn: true, pointerShown: true, pressed: false, pointer: Qt.point(243, 94),
          dwell: 1100 }
    ]
    readonly property var current: root.steps[root.step]
    readonly property int caption: root.current.caption
    readonly property bool scrolled: root.current.scrolled
    readonly property bool byCategory: root.current.byCategory
    readonly property bool rowHighlighted: root.current.rowHighlighted
    readonly property bool sheetShown: root.current.sheetShown
    readonly property bool switchOn: root.current.switchOn
    readonly property bool pointerShown: root.current.pointerShown
    readonly property bool pressed: root.current.pressed
    readonly property point pointer: root.current.pointer

    readonly property var captions: [qsTr("Step 1 of 4: Scroll down to Extensions"),
        qsTr("Step 2 of 4: Choose By Category"), qsTr("Step 3 of 4: Open Camera Extensions"),
        qsTr("Step 4 of 4: Turn on Velmora")]

    function dwellOf(step: int): int {
        return root.steps[step].dwell;
    }

    spacing: 8
    Accessible.role: Accessible.Animation
    Accessible.name: root.captions[root.caption - 1]

    onRunningChanged: root.startLoop()
    Component.onCompleted: root.startLoop()

    function startLoop() {
        if (root.running && root.reduceMotion)
            root.step = 7;
    }

    Timer {
        id: loop

        running: root.running && !root.reduceMotion
        repeat: false
        interval: root.dwellOf(root.step)
        onTriggered: {
            root.step = (root.step + 1) % root.steps.length;
            loop.restart();
        }
    }

    Rectangle {
        id: window

        objectName: "guideWindow"
        width: root.canvasW
        height: root.canvasH
        radius: 12
        color: Colors.surface
        clip: true

        // The sidebar.
        Rectangle {
            width: root.sidebarW
            height: parent.height
            color: Colors.canvas

            Rectangle {
                anchors.right: parent.right
                width: 1
                height: parent.height
                color: Colors.border
            }
            Repeater {
                model: [[14, "#ff5f57"], [24, "#ffbd2e"], [34, "#28c840"]]

                Rectangle {
                    required property var modelData

                    x: modelData[0] - 3
                    y: 12 - 3
                    width: 6
                    height: 6
                    radius: 3
                    color: modelData[1]
                }
            }
            Rectangle {
                x: 36 - 26
                y: 28 - 4.5
                width: 52
                height: 9
                radius: 4.5
                color: Colors.alpha(Colors.fill, 0.7)
            }
            Rectangle {
                x: 16 - 5
                y: 46 - 5
                width: 10
                height: 10
                radius: 5
                color: Colors.alpha(Colors.textTertiary, 0.8)
            }
            Rectangle {
                x: 41 - 16
                y: 46 - 2.5
                width: 32
                height: 5
                radius: 2.5
                color: Colors.fill
            }
            Repeater {
                model: [66, 81, 115, 130]

                Item {
                    required property int modelData

                    Rectangle {
                        x: 16 - 4
                        y: parent.modelData - 4
                        width: 8
                        height: 8
                        radius: 2.5
                        color: Colors.alpha(Colors.textTertiary, 0.55)
                    }
                    Rectangle {
                        x: 42 - 17
                        y: parent.modelData - 2.5
                        width: 34
                        height: 5
                        radius: 2.5
                        color: Colors.fill
                    }
                }
            }
            Rectangle {
                x: 36 - 30
                y: 98 - 7
                width: 60
                height: 14
                radius: 4
                color: root.systemBlue

                Row {
                    anchors.centerIn: parent
                    spacing: 4

                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "gearshape.fill"
                        size: 6
                        color: "white"
                    }
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 28
                        height: 4
                        radius: 2
                        color: Qt.rgba(1, 1, 1, 0.6)
                    }
                }
            }
        }

        // The settings page, masked so it never draws over the sidebar.
        Item {
            x: root.sidebarW
            width: parent.width - root.sidebarW
            height: parent.height
            clip: true

            Item {
                id: page

                objectName: "guidePage"
                x: -root.sidebarW
                y: root.scrolled ? -142 : 0
                width: root.canvasW
                height: 260

                Behavior on y {
                    NumberAnimation {
                        duration: 500
                        easing.type: Easing.InOutQuad
                    }
                }

                component Heading: Text {
                    property real cx
                    property real cy
                    x: cx - implicitWidth / 2
                    y: cy - implicitHeight / 2
                    textFormat: Text.PlainText
                    font.pixelSize: 8
                    font.bold: true
                    color: Colors.textPrimary
                }
                component GroupBox: Rectangle {
                    id: box
                    property real cy
                    property bool switches
                    x: root.contentX - 94
                    y: cy - height / 2
                    width: 188
                    height: rows.implicitHeight + 14
                    radius: 9
                    color: Colors.alpha(Colors.fill, 0.35)
                    Column {
                        id: rows
                        x: 8
                        y: 7
                        width: parent.width - 16
                        spacing: 7
                        Repeater {
                            model: 3
                            Item {
                                required property int index
                                width: rows.width
                                height: 11
                                Rectangle {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 8
                                    height: 8
                                    radius: 2.5
                                    color: Colors.alpha(Colors.textTertiary, 0.55)
                                }
                                Rectangle {
                                    x: 14
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: parent.index % 2 === 0 ? 74 : 58
                                    height: 5
                                    radius: 2.5
                                    color: Colors.fill
                                }
                                Rectangle {
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    visible: !box.switches
                                    width: 36
                                    height: 5
                                    radius: 2.5
                                    color: Colors.alpha(Colors.fill, 0.7)
                                }
                                Rectangle {
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    visible: box.switches
                                    width: 20
                                    height: 11
                                    radius: 5.5
                                    color: root.systemBlue
                                    Rectangle {
                                        x: parent.width - width - 1.5
                                        y: 1.5
                                        width: 8
                                        height: 8
                                        radius: 4
                                        color: "white"
                                    }
                                }
                            }
                        }
                    }
                }

                Heading {
                    cx: 122
                    cy: 26
                    text: qsTr("Open at Login")
                }
                GroupBox {
                    cy: 60
                    switches: false
                }
                Heading {
                    cx: 148
                    cy: 98
                    text: qsTr("App Background Activity")
                }
                GroupBox {
                    cy: 132
                    switches: true
                }
                Heading {
                    cx: 114
                    cy: 180
                    text: qsTr("Extensions")
                }
                Rectangle {
                    objectName: "guideSegments"
                    x: root.contentX - 94
                    y: 204 - 11
                    width: 188
                    height: 22
                    radius: 9
                    color: Colors.alpha(Colors.fill, 0.6)

                    Row {
                        anchors.fill: parent
                        anchors.margins: 2

                        Repeater {
                            model: [qsTr("By App"), qsTr("By Category")]

                            Rectangle {
                                required property int index
                                required property string modelData
                                readonly property bool selected: (index === 1) === root.byCategory

                                width: (188 - 4) / 2
                                height: 18
                                radius: 7
                                color: selected ? root.systemBlue : "transparent"

                                Behavior on color {
                                    ColorAnimation {
                                        duration: 500
                                    }
                                }
                                Text {
                                    anchors.centerIn: parent
                                    text: parent.modelData
                                    textFormat: Text.PlainText
                                    font.pixelSize: 9
                                    font.weight: Font.Medium
                                    color: parent.selected ? "white" : Colors.textSecondary
                                }
                            }
                        }
                    }
                }
                Rectangle {
                    objectName: "guideCameraRow"
                    x: root.contentX - 94
                    y: 236 - 13
                    width: 188
                    height: 26
                    radius: 9
                    color: Colors.alpha(Colors.fill, root.rowHighlighted ? 0.95 : 0.5)

                    Behavior on color {
                        ColorAnimation {
                            duration: 500
                        }
                    }
                    Row {
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 8

                        Icon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "puzzlepiece.extension.fill"
                            size: 10
                            color: Colors.textSecondary
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("Camera Extensions")
                            textFormat: Text.PlainText
                            font.pixelSize: 10
                            font.weight: Font.Medium
                            color: Colors.textPrimary
                        }
                    }
                    Icon {
                        anchors.right: parent.right
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        name: "info.circle"
                        size: 9
                        color: Colors.textSecondary
                    }
                }
            }
        }

        // The sheet, over a dimmed window.
        Rectangle {
            anchors.fill: parent
            color: Qt.rgba(0, 0, 0, 0.18)
            opacity: root.sheetShown ? 1 : 0

            Behavior on opacity {
                NumberAnimation {
                    duration: 500
                }
            }
        }
        Rectangle {
            id: sheet

            objectName: "guideSheet"
            x: root.contentX - width / 2
            y: root.sheetShown ? 82 - height / 2 : window.height
            width: 190
            height: sheetColumn.implicitHeight + 24
            radius: 12
            color: Colors.canvas
            opacity: root.sheetShown ? 1 : 0

            Behavior on y {
                NumberAnimation {
                    duration: 500
                    easing.type: Easing.InOutQuad
                }
            }
            Behavior on opacity {
                NumberAnimation {
                    duration: 500
                }
            }
            Column {
                id: sheetColumn

                x: 12
                y: 12
                width: parent.width - 24
                spacing: 8

                Row {
                    spacing: 4

                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "puzzlepiece.extension.fill"
                        size: 8
                        color: Colors.textSecondary
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("Camera Extensions")
                        textFormat: Text.PlainText
                        font.pixelSize: 9
                        font.weight: Font.DemiBold
                        color: Colors.textSecondary
                    }
                }
                Item {
                    width: parent.width
                    height: 17

                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 16
                        height: 16
                        radius: 4
                        color: Colors.coral

                        Icon {
                            anchors.centerIn: parent
                            name: "repeat"
                            size: 8
                            color: "white"
                        }
                    }
                    Text {
                        x: 24
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Velmora"
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        font.weight: Font.Medium
                        color: Colors.textPrimary
                    }
                    Rectangle {
                        objectName: "guideSwitch"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        width: 30
                        height: 17
                        radius: 8.5
                        color: root.switchOn ? root.systemBlue : Colors.fill

                        Behavior on color {
                            ColorAnimation {
                                duration: 500
                            }
                        }
                        Rectangle {
                            x: root.switchOn ? parent.width - width - 2 : 2
                            y: 2
                            width: 13
                            height: 13
                            radius: 6.5
                            color: "white"
                            border.width: 1
                            border.color: Qt.rgba(0, 0, 0, 0.2)

                            Behavior on x {
                                NumberAnimation {
                                    duration: 500
                                    easing.type: Easing.InOutQuad
                                }
                            }
                        }
                    }
                }
            }
        }

        // The border, then the pointer.
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: "transparent"
            border.width: 1
            border.color: Colors.border
        }
        Rectangle {
            objectName: "guidePointer"
            x: root.pointer.x - 5.5
            y: root.pointer.y - 5.5
            width: 11
            height: 11
            radius: 5.5
            color: Colors.coral
            opacity: root.pointerShown ? 1 : 0
            scale: root.pressed ? 0.7 : 1.0

            Behavior on x {
                NumberAnimation {
                    duration: 500
                    easing.type: Easing.InOutQuad
                }
            }
            Behavior on y {
                NumberAnimation {
                    duration: 500
                    easing.type: Easing.InOutQuad
                }
            }
            Behavior on scale {
                NumberAnimation {
                    duration: 500
                }
            }
            Behavior on opacity {
                NumberAnimation {
                    duration: 500
                }
            }
        }
    }

    // The caption area.
    Item {
        width: root.canvasW
        height: captionText.visible ? captionText.implicitHeight : captionList.implicitHeight

        Text {
            id: captionText

            objectName: "guideCaption"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: !root.reduceMotion
            text: root.captions[root.caption - 1]
            textFormat: Text.PlainText
            font.pixelSize: 11
            font.weight: Font.Medium
            color: Colors.textSecondary

            onTextChanged: captionFade.restart()

            NumberAnimation {
                id: captionFade

                target: captionText
                property: "opacity"
                from: 0
                to: 1
                duration: Motion.easeInOutDuration
                easing.type: Motion.easeInOutEasing
            }
        }
        Column {
            id: captionList

            objectName: "guideCaptionList"
            visible: root.reduceMotion
            spacing: 2

            Repeater {
                model: root.captions

                Text {
                    required property string modelData

                    text: modelData
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: Colors.textSecondary
                }
            }
        }
    }
}
