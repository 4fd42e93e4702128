import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora
import Velmora.Model

// The library: every clip as a tile in an adaptive grid under an Import button, or an empty state
// without clips. Import and export run through `appState.library`, which outlives the screen; a
// failed one shows here in one line until the next one starts.
Item {
    id: root

    // qmllint disable unqualified
    property QtObject app: appState
    // qmllint enable unqualified
    readonly property QtObject library: root.app.library
    readonly property QtObject clips: root.app.clips
    readonly property bool importing: root.library.importing
    readonly property bool empty: root.clips.count === 0

    function importVideo() {
        root.library.importVideo(root);
    }

    function exportClip(clipId: string) {
        root.library.exportClip(clipId, root);
    }

    implicitWidth: 400
    implicitHeight: 572

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            objectName: "libraryHeader"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            spacing: 8

            NoticeLine {
                objectName: "failureLine"
                Layout.fillWidth: true
                // Holds its place, so that the import button stays on the right.
                visible: true
                text: root.library.failure
            }
            LibraryButton {
                objectName: "importButton"
                text: qsTr("Import")
                symbol: "square.and.arrow.down"
                enabled: !root.importing
                onClicked: root.importVideo()
            }
        }

        ScrollView {
            id: scroller

            objectName: "libraryGrid"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !root.empty
            contentWidth: availableWidth
            ScrollBar.vertical.policy: ScrollBar.AsNeeded
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            Grid {
                id: grid

                objectName: "tileGrid"
                readonly property real columnWidth: root.library.columnWidth(scroller.availableWidth)
                // The tiles have their places; before that every tile sits at the top.
                property bool placed: false
                // The part of the grid the scroll view shows, in the grid's coordinates.
                readonly property real shownTop: scroller.contentItem.contentY - grid.y
                readonly property real shownBottom: grid.shownTop + scroller.height

                onPositioningComplete: grid.placed = true

                x: 16
                y: 16
                width: scroller.availableWidth - 32
                columns: root.library.columnCount(scroller.availableWidth)
                columnSpacing: 16
                rowSpacing: 16
                bottomPadding: 16

                Repeater {
                    model: root.clips

                    delegate: LibraryTile {
                        required property string clipId
                        required property string displayName
                        required property string name
                        required property string durationText
                        required property size size
                        required property string loopStyleName
                        required property bool isNew
                        required property bool processing
                        required property string stageLabel
                        required property bool pinned
                        required property bool active
                        required property string playbackUrl

                        objectName: "tile-" + clipId
                        width: grid.columnWidth
                        // Only the tiles in view hold their pictures.
                        shown: grid.placed && y + height > grid.shownTop && y < grid.shownBottom
                        tileClipId: clipId
                        title: displayName
                        customName: name
                        duration: durationText
                        pixelWidth: size.width
                        pixelHeight: size.height
                        styleName: loopStyleName
                        isActive: active
                        isNewClip: isNew
                        isPinned: pinned
                        isProcessing: processing
                        processingLabel: stageLabel
                        movieUrl: playbackUrl
                        onTogglePin: root.app.togglePin(clipId)
                        onRename: newName => root.app.renameClip(clipId, newName)
                        onRestyle: chosen => root.app.restyleClip(clipId, chosen)
                        onLoop: root.app.requestTransitionToLoop(clipId)
                        onExportRequested: root.exportClip(clipId)
                        onDeleteRequested: root.app.deleteClip(clipId)
                    }
                }
            }
            // The grid's height with its inset, for the scroll view's content.
            contentHeight: grid.height + 16
        }

        ColumnLayout {
            objectName: "emptyState"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: root.empty
            spacing: 8

            Item {
                Layout.fillHeight: true
            }
            Icon {
                Layout.alignment: Qt.AlignHCenter
                name: "film.stack"
                size: 40
                color: Colors.textSecondary
            }
            Text {
                objectName: "emptyTitle"
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("No clips yet")
                textFormat: Text.PlainText
                font: Typeface.font("CabinetGrotesk-Bold", 17)
                color: Colors.textPrimary
            }
            Hint {
                objectName: "emptyHint"
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("Record from the home screen or import a video to start looping.")
            }
            PrimaryButton {
                objectName: "emptyImportButton"
                Layout.fillWidth: false
                Layout.preferredWidth: 200
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 8
                prominent: false
                text: qsTr("Import a video…")
                enabled: !root.importing
                onClicked: root.importVideo()
            }
            Item {
                Layout.fillHeight: true
            }
        }
    }
}
