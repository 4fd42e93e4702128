import QtQuick
import QtQuick.Layouts
import Velmora
import Velmora.Model

// The first run, in four steps: welcome, camera access, installing the camera, choosing it in a
// call app. Each showing starts over at the welcome; the model moves the steps, runs the install
// step's poller and timers and stores the completion. The card fades in on each step.
Item {
    id: root

    // The camera access is read again whenever the panel becomes active (the user may come back
    // from the desktop's settings).
    readonly property bool windowActive: root.Window.active

    implicitWidth: 400
    implicitHeight: 620

    onWindowActiveChanged: {
        if (root.windowActive)
            OnboardingModel.refreshCamera();
    }
    Component.onCompleted: OnboardingModel.start()
    Component.onDestruction: OnboardingModel.stop()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 32
        spacing: 24

        OnboardingCard {
            id: card

            objectName: "onboardingCard"
            Layout.fillWidth: true
            Layout.fillHeight: true
            flow: OnboardingModel

            Connections {
                target: OnboardingModel
                function onStepChanged() {
                    fadeIn.restart();
                }
            }
            NumberAnimation {
                id: fadeIn

                target: card
                property: "opacity"
                from: 0
                to: 1
                duration: Motion.easeInOutDuration
                easing.type: Motion.easeInOutEasing
            }
        }
        OnboardingFooter {
            Layout.fillWidth: true
            flow: OnboardingModel
        }
    }
}
