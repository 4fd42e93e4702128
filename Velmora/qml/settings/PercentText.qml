import QtQuick
import Velmora
import Velmora.Model

// A fraction as a whole percentage in the monospaced face.
Text {
    property real fraction

    text: SettingsModel.percentText(fraction)
    textFormat: Text.PlainText
    font: Typeface.font("JetBrainsMono-Medium", 11)
}
