import QtQuick
import Velmora

// One short line about what just went wrong; absent while its text is empty.
Text {
    visible: text !== ""
    textFormat: Text.PlainText
    elide: Text.ElideRight
    maximumLineCount: 1
    font.pixelSize: 11
    color: Colors.dangerInk
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text
}
