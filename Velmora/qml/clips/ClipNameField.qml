import QtQuick
import QtQuick.Controls.Basic
import Velmora

// A clip's name edited in place, for the clip row and the library tile alike. start() opens it
// on the clip's own name (empty when it has none; the shown name is then the placeholder, as plain
// text). Return or Enter commits, and so does moving the focus out, once; Escape and the small
// cross cancel and report nothing. Shown only while editing.
TextField {
    id: field

    // The name the clip is shown under, and its own name ("" when it has none).
    property string shownName
    property string ownName
    property bool editing: false
    property string draftName

    signal committed(string name)

    function start() {
        field.draftName = field.ownName;
        field.editing = true;
        field.forceActiveFocus();
    }
    function commit() {
        if (!field.editing)
            return;
        field.editing = false;
        field.committed(field.draftName);
    }
    function cancel() {
        field.editing = false;
        field.focus = false;
    }

    objectName: "nameField"
    visible: field.editing
    padding: 0
    rightPadding: 18
    background: null
    text: field.draftName
    font.weight: Font.Medium
    color: Colors.textPrimary
    Accessible.name: field.shownName
    onTextEdited: field.draftName = text
    onAccepted: field.commit()
    Keys.onEscapePressed: field.cancel()
    onActiveFocusChanged: {
        if (!activeFocus && field.editing)
            field.commit();
    }

    FieldPlaceholder {
        objectName: "namePlaceholder"
        field: field
        text: field.shownName
    }

    Button {
        id: cancelButton

        objectName: "cancelRename"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16
        padding: 0
        focusPolicy: Qt.NoFocus
        background: null
        contentItem: Icon {
            name: "xmark.circle.fill"
            size: 11
            color: Colors.textSecondary
        }
        HelpTip {
            visible: cancelButton.hovered
            text: qsTr("Cancel renaming (Esc)")
        }
        Accessible.name: qsTr("Cancel renaming (Esc)")
        onClicked: field.cancel()
    }
}
