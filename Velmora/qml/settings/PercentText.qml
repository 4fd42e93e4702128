import QtQuick
import Velmora

// A fraction as a whole percentage in the monospaced face.
Text {
    property real fraction

    // qmllint disable unqualified
    text: appState.settings.percentText(fraction)
    // qmllint enable unqualified
    textFormat: Text.PlainText
    font: Typeface.font("JetBrainsMono-Medium", 11)
}
