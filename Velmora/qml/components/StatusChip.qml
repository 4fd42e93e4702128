import QtQuick
import Velmora

// A camera mode's look as a small capsule: symbol and label in the style's text colour on its
// colour at 14 %. With `pulsing` set when the chip appears, the symbol fades to 35 % and back,
// 0.85 s each way, for as long as the chip is shown.
Rectangle {
    id: root

    // {color, textColor, symbol, label}, as Styles.mode() gives it.
    property var style: Styles.mode(0)
    property bool pulsing: false
    // The animated opacity of the symbol while pulsing.
    property real pulse: 1.0

    readonly property color tint: Colors.resolve(root.style.color, Colors.dark)
    readonly property color ink: Colors.resolve(root.style.textColor, Colors.dark)

    implicitWidth: row.implicitWidth + 20
    implicitHeight: row.implicitHeight + 10
    radius: height / 2
    color: Colors.alpha(root.tint, 0.14)

    Accessible.role: Accessible.StaticText
    Accessible.name: root.style.label

    Row {
        id: row

        anchors.centerIn: parent
        spacing: 6

        Icon {
            objectName: "chipSymbol"
            anchors.verticalCenter: parent.verticalCenter
            name: root.style.symbol
            size: 11
            color: root.ink
            opacity: root.pulsing ? root.pulse : 1.0
        }
        Text {
            objectName: "chipLabel"
            anchors.verticalCenter: parent.verticalCenter
            text: root.style.label
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: root.ink
            Accessible.ignored: true
        }
    }

    SequentialAnimation {
        id: pulseAnimation

        loops: Animation.Infinite
        // Hidden with its window, the chip does not tick the animation timer.
        paused: pulseAnimation.running && !root.visible

        NumberAnimation {
            target: root
            property: "pulse"
            from: 1.0
            to: 0.35
            duration: 850
            easing.type: Easing.InOutQuad
        }
        NumberAnimation {
            target: root
            property: "pulse"
            from: 0.35
            to: 1.0
            duration: 850
            easing.type: Easing.InOutQuad
        }
    }

    // The pulse starts only when the chip appears; a later `pulsing` does not start it.
    Component.onCompleted: {
        if (root.pulsing)
            pulseAnimation.start();
    }
}
