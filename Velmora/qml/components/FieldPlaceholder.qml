import QtQuick
import QtQuick.Controls.Basic
import Velmora

// The placeholder of a text field whose placeholder is not ours (a clip's name), as plain text:
// the style's own placeholder reads markup. A child of the field; shown while the field is empty.
Text {
    required property TextField field

    anchors.fill: parent
    leftPadding: field.leftPadding
    rightPadding: field.rightPadding
    topPadding: field.topPadding
    bottomPadding: field.bottomPadding
    verticalAlignment: Text.AlignVCenter
    visible: field.length === 0 && field.preeditText === ""
    textFormat: Text.PlainText
    elide: Text.ElideRight
    font: field.font
    color: Colors.textTertiary
}
