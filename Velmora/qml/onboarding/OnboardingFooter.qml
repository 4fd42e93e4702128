import QtQuick
import QtQuick.Layouts
import Velmora
import Velmora.Model

// The first run's footer: one dot per step (coral on the current one) and the button that moves
// on: "Continue", or "Get started" on the last step. A press names the step it was made on, so a
// press racing the install poller never moves past the last step.
RowLayout {
    id: root

    // The button's room is kept while it is hidden, so the dots and the card above stay put.
    Layout.minimumHeight: footerButton.implicitHeight

    Repeater {
        model: OnboardingModel.lastStep + 1

        Rectangle {
            required property int index

            objectName: "stepDot"
            implicitWidth: 7
            implicitHeight: 7
            radius: 3.5
            color: index === OnboardingModel.step ? Colors.coral : Colors.fill
        }
    }
    Item {
        Layout.fillWidth: true
    }
    PrimaryButton {
        id: footerButton

        objectName: "footerButton"
        Layout.fillWidth: false
        Layout.preferredWidth: 130
        visible: OnboardingModel.footerVisible
        enabled: OnboardingModel.footerEnabled
        opacity: enabled ? 1.0 : 0.45
        text: OnboardingModel.footerLabel
        onClicked: OnboardingModel.pressFooter(OnboardingModel.step)
    }
}
