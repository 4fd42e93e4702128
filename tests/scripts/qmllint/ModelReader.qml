import QtQuick
import Velmora.Model

// A screen's reading of the model, each name spelt right: the fixture of qmllint_test.py, which
// misspells one name at a time and expects the QmlLint check to fail on it.
Item {
    id: reader

    readonly property bool empty: ClipShelf.count === 0
    readonly property bool looping: CameraSwitch.mode === AppMode.Loop
    property int changes: 0

    function pin(clipId: string) {
        ClipShelf.togglePin(clipId);
    }

    HotkeyRecorderModel {
        hotkeys: HotkeysModel
        onRecordingChanged: reader.changes += 1
    }
}
