import QtQuick
import QtQuick.Controls.Basic
import Velmora

// The kit's slider: a thin track filled in coral up to a round knob, in the palette's colours in
// both appearances. `name` is its accessible name; range and step are the caller's, and a
// slider with a step snaps to it.
Slider {
    id: control

    property string name

    snapMode: control.stepSize > 0 ? Slider.SnapAlways : Slider.NoSnap
    Accessible.name: control.name

    background: Rectangle {
        objectName: "sliderTrack"
        x: control.leftPadding
        y: control.topPadding + control.availableHeight / 2 - height / 2
        implicitWidth: 200
        implicitHeight: 4
        width: control.availableWidth
        height: implicitHeight
        radius: 2
        color: Colors.alpha(Colors.textSecondary, 0.25)

        Rectangle {
            objectName: "sliderFill"
            width: control.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: Colors.coral
        }
    }
    handle: Rectangle {
        objectName: "sliderKnob"
        x: control.leftPadding + control.visualPosition * (control.availableWidth - width)
        y: control.topPadding + control.availableHeight / 2 - height / 2
        implicitWidth: 16
        implicitHeight: 16
        radius: 8
        // A light knob in both appearances, as desktop sliders draw it.
        color: Colors.dark ? Colors.textPrimary : Colors.surface
        border.width: 1
        border.color: Colors.dark ? Colors.alpha(Colors.textSecondary, 0.6)
                                  : Colors.alpha(Colors.textSecondary, 0.35)

        FocusRing {
            shown: control.visualFocus
            radius: 11
        }
    }
}
