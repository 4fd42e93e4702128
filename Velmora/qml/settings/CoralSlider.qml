import QtQuick
import QtQuick.Controls.Basic
import Velmora

// A slider from 0 to 1 in steps of 0.05, tinted coral. `name` is its accessible name.
Slider {
    id: control

    property string name

    from: 0
    to: 1
    stepSize: 0.05
    snapMode: Slider.SnapAlways
    Accessible.name: control.name

    background: Rectangle {
        x: control.leftPadding
        y: control.topPadding + control.availableHeight / 2 - height / 2
        implicitWidth: 200
        implicitHeight: 4
        width: control.availableWidth
        height: implicitHeight
        radius: 2
        color: Colors.alpha(Colors.textSecondary, 0.25)

        Rectangle {
            width: control.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: Colors.coral
        }
    }
    handle: Rectangle {
        x: control.leftPadding + control.visualPosition * (control.availableWidth - width)
        y: control.topPadding + control.availableHeight / 2 - height / 2
        implicitWidth: 16
        implicitHeight: 16
        radius: 8
        color: "#ffffff"
        border.width: 1
        border.color: Colors.alpha(Colors.border, 0.9)
    }
}
