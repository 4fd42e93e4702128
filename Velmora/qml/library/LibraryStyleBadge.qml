import QtQuick
import Velmora

// The clip's loop style as a small badge: "Ping-pong", "Lag" or "AI", and "Style" for none when
// `showsFallback`. Clickable when `interactive`.
Item {
    id: root

    property string styleName
    property bool showsFallback: false
    property bool interactive: false

    readonly property var appearance: {
        switch (root.styleName) {
        case "pingpong":
            return {"label": qsTr("Ping-pong"), "symbol": "arrow.left.arrow.right"};
        case "lag":
        case "freeze":
            return {"label": qsTr("Lag"), "symbol": "wifi.exclamationmark"};
        case "smooth":
            return {"label": qsTr("AI"), "symbol": "sparkles"};
        default:
            return root.showsFallback ? {"label": qsTr("Style"), "symbol": "slider.horizontal.3"}
                                      : null;
        }
    }

    signal clicked

    visible: root.appearance !== null
    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight
    Accessible.role: root.interactive ? Accessible.Button : Accessible.StaticText
    Accessible.name: root.appearance !== null ? root.appearance.label : ""

    Row {
        id: row

        spacing: 2

        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: root.appearance !== null ? root.appearance.symbol : "repeat"
            size: 8
            color: Colors.textSecondary
        }
        Text {
            objectName: "styleLabel"
            anchors.verticalCenter: parent.verticalCenter
            text: root.appearance !== null ? root.appearance.label : ""
            textFormat: Text.PlainText
            font: Typeface.font("JetBrainsMono-Medium", 8)
            color: Colors.textSecondary
        }
    }
    MouseArea {
        anchors.fill: parent
        enabled: root.interactive
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
