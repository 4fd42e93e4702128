import QtQuick
import QtQuick.Layouts
import Velmora
import Velmora.Model

// The first run, in four steps: welcome, camera access, installing the camera, choosing it in a
// call app. Each showing starts over at the welcome; the model moves the steps, runs the install
// step's poller and timers and stores the completion. On each step the old card fades out, then
// the new one fades in.
Item {
    id: root

    // The camera access is read again whenever the panel becomes active (the user may come back
    // from the desktop's settings).
    readonly property bool windowActive: root.Window.active
    // The keyboard focus, and whether the card's button that held it went away with it (pressed,
    // or the step moved on): the focus then comes back to the card's first button, or else to
    // the footer's, as soon as one can take it, with its ring only if the lost one showed it.
    readonly property Item focusedItem: root.Window.activeFocusItem
    property bool focusInCard: false
    property bool focusLost: false
    property bool focusRing: false

    function holds(ancestor, item) {
        for (let at = item; at; at = at.parent) {
            if (at === ancestor)
                return true;
        }
        return false;
    }
    function restoreFocus() {
        if (!root.focusLost)
            return;
        const next = card.nextItemInFocusChain(true);
        if (next && (root.holds(card, next) || root.holds(footer, next)))
            next.forceActiveFocus(root.focusRing ? Qt.TabFocusReason : Qt.OtherFocusReason);
    }

    implicitWidth: 400
    implicitHeight: 620

    onWindowActiveChanged: {
        if (root.windowActive)
            OnboardingModel.refreshCamera();
    }
    onFocusedItemChanged: {
        const item = root.focusedItem;
        if (item && item.activeFocusOnTab) {
            root.focusLost = false;
            root.focusInCard = root.holds(card, item);
            root.focusRing = item.visualFocus === true;
            return;
        }
        root.focusLost = root.focusLost || root.focusInCard;
        root.focusInCard = false;
        Qt.callLater(root.restoreFocus);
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
                function onCardChanged() {
                    Qt.callLater(root.restoreFocus);
                }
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
                    Qt.callLater(root.restoreFocus);
                }
            }
            // The old card is gone before the new one shows: the two titles never overlap.
            SequentialAnimation {
                id: crossFade

                PropertyAction {
                    target: card
                    property: "opacity"
                    value: 0
                }
                NumberAnimation {
                    target: leaving
                    property: "opacity"
                    from: 1
                    to: 0
                    duration: Motion.easeInOutDuration / 2
                    easing.type: Motion.easeInOutEasing
                }
                NumberAnimation {
                    target: card
                    property: "opacity"
                    from: 0
                    to: 1
                    duration: Motion.easeInOutDuration / 2
                    easing.type: Motion.easeInOutEasing
                }
            }
        }
        OnboardingFooter {
            id: footer

            Layout.fillWidth: true
        }
    }
}
