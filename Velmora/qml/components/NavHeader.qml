import QtQuick
import QtQuick.Controls.Basic
import Velmora

// The header of a secondary screen: its title centred across the whole width and a round back
// button at the leading edge. `back` fires when the button is clicked.
Item {
    id: root

    property string title
    readonly property bool hovering: backButton.hovered

    signal back

    implicitWidth: 400
    implicitHeight: 48

    Text {
        objectName: "headerTitle"
        anchors.centerIn: parent
        width: parent.width - 16
        horizontalAlignment: Text.AlignHCenter
        text: root.title
        textFormat: Text.PlainText
        font: Typeface.font("CabinetGrotesk-Bold", 16)
        color: Colors.textPrimary
        Accessible.role: Accessible.Heading
        Accessible.name: root.title
    }

    Button {
        id: backButton

        objectName: "backButton"
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: 30
        height: 30
        padding: 0
        hoverEnabled: true
        // Only the circle reacts to the pointer.
        containmentMask: QtObject {
            function contains(point: point): bool {
                const dx = point.x - 15;
                const dy = point.y - 15;
                return dx * dx + dy * dy <= 225;
            }
        }
        Accessible.name: backTip.text
        // A screen reader's Press acts as a click (the control itself offers none that works).
        Accessible.onPressAction: {
            if (backButton.enabled)
                backButton.clicked();
        }
        // Return and Enter activate as Space does.
        Keys.onReturnPressed: backButton.clicked()
        Keys.onEnterPressed: backButton.clicked()

        background: Rectangle {
            objectName: "backCircle"
            radius: 15

            FocusRing {
                shown: backButton.visualFocus
                radius: 18
            }
            color: backButton.hovered ? Colors.alpha(Colors.fill, 0.7) : "transparent"
        }
        contentItem: Icon {
            objectName: "backSymbol"
            name: "chevron.left"
            size: 14
            color: backButton.hovered ? Colors.textPrimary : Colors.textSecondary
        }

        onClicked: root.back()

        // Beside the button rather than over it: a tooltip under the pointer would take the
        // press that was meant for the button.
        HelpTip {
            id: backTip

            objectName: "backTip"
            x: backButton.width + 6
            y: (backButton.height - implicitHeight) / 2
            visible: backButton.hovered && !backButton.pressed
            text: qsTr("Back")
        }
    }

    Divider {
        objectName: "headerDivider"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }
}
