import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora

// The home screen's banner about the camera engine, as HomeRules.banner() describes it: a tinted
// button that opens the settings, or (a pending update while the camera is free) a row whose only
// control is "Update now". `activated(action)` reports a tap with the banner's action.
AbstractButton {
    id: root

    // HomeRules.banner().
    property var banner: ({ kind: "none" })
    readonly property color tint: Colors.resolve(root.banner.color ?? 0, Colors.dark)
    readonly property color ink: Colors.resolve(root.banner.ink ?? 0, Colors.dark)
    readonly property bool isRow: root.banner.kind === "updateRow"

    signal activated(string action)
    signal updateNow

    visible: root.banner.kind !== "none"
    // Tab stops on the banner that is a button; the row's only stop is its "Update now".
    focusPolicy: root.isRow ? Qt.NoFocus : Qt.TabFocus
    leftPadding: 10
    rightPadding: 10
    topPadding: 8
    bottomPadding: 8
    text: root.banner.text ?? ""
    Accessible.role: root.isRow ? Accessible.StaticText : Accessible.Button
    Accessible.name: root.text
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()

    // The row itself does nothing: only its button acts.
    onClicked: {
        if (!root.isRow)
            root.activated(root.banner.action);
    }

    background: Rectangle {
        radius: 9
        color: Colors.alpha(root.tint, 0.14)

        FocusRing {
            radius: 12
            shown: root.visualFocus
        }
    }
    contentItem: RowLayout {
        spacing: 8

        Icon {
            Layout.alignment: Qt.AlignVCenter
            name: root.banner.symbol ?? ""
            size: 12
            color: root.tint
        }
        Text {
            objectName: "bannerText"
            Layout.fillWidth: true
            text: root.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 11
            font.weight: Font.Medium
            color: root.ink
        }
        Button {
            id: updateButton

            objectName: "updateNowButton"
            visible: root.isRow
            Layout.leftMargin: 8
            leftPadding: 10
            rightPadding: 10
            topPadding: 5
            bottomPadding: 5
            focusPolicy: Qt.TabFocus
            text: qsTr("Update now")
            Accessible.name: text
            Keys.onReturnPressed: updateButton.clicked()
            Keys.onEnterPressed: updateButton.clicked()
            background: Rectangle {
                objectName: "updateNowFill"
                radius: height / 2
                color: Colors.coralFill

                FocusRing {
                    radius: height / 2
                    shown: updateButton.visualFocus
                }
            }
            contentItem: Text {
                objectName: "updateNowText"
                text: updateButton.text
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: Colors.onCoral
            }
            onClicked: root.updateNow()
        }
    }
}
