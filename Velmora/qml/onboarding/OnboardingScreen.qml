import QtQuick
import QtQuick.Layouts
import Velmora
import Velmora.Model

// The first run, in four steps: welcome, camera access, installing the camera, choosing it in a
// call app. Each showing starts over at the welcome; the model moves the steps, runs the install
// step's poller and timers and stores the completion. On each step the old card fades out while
// the new one fades in.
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

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            implicitWidth: card.implicitWidth
            implicitHeight: card.implicitHeight

            OnboardingCard {
                id: card

                objectName: "onboardingCard"
                anchors.fill: parent
                flow: OnboardingModel
            }
            // The step that was, drawn only while it fades out: what its card showed, taken as
            // the step moves on and before the model shows the next card.
            Loader {
                id: leaving

                property var shown: null

                objectName: "leavingCard"
                anchors.fill: parent
                active: crossFade.running
                enabled: false
                Accessible.ignored: true
                sourceComponent: OnboardingCard {
                    flow: leaving.shown
                }
            }

            Connections {
                target: OnboardingModel
                function onStepChanged() {
                    leaving.shown = {
                        symbol: OnboardingModel.symbol,
                        tint: OnboardingModel.tint,
                        title: OnboardingModel.title,
                        body: OnboardingModel.body,
                        actions: OnboardingModel.actions,
                        progress: OnboardingModel.progress,
                        approvalGuide: OnboardingModel.approvalGuide,
                        showSlowHint: OnboardingModel.showSlowHint,
                        slowHint: OnboardingModel.slowHint
                    };
                    crossFade.restart();
                }
            }
            ParallelAnimation {
                id: crossFade

                NumberAnimation {
                    target: card
                    property: "opacity"
                    from: 0
                    to: 1
                    duration: Motion.easeInOutDuration
                    easing.type: Motion.easeInOutEasing
                }
                NumberAnimation {
                    target: leaving
                    property: "opacity"
                    from: 1
                    to: 0
                    duration: Motion.easeInOutDuration
                    easing.type: Motion.easeInOutEasing
                }
            }
        }
        OnboardingFooter {
            Layout.fillWidth: true
            flow: OnboardingModel
        }
    }
}
