import QtQuick
import Velmora

// A small explanatory text that wraps to the width it is given.
Text {
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font.pixelSize: 11
    color: Colors.textSecondary
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
