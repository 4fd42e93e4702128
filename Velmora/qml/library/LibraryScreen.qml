import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora
import Velmora.Model

// The library: every clip as a tile in an adaptive grid under an Import button, or an empty state
// without clips. Import and export run through the singleton LibraryModel, which outlives the
// screen; a failed one shows here in one line until the next one starts.
Item {
    id: root

    readonly property bool importing: LibraryModel.importing
    readonly property bool empty: ClipShelf.count === 0

    // `opener`, the control that asked, takes the keyboard again when the dialog closes.
    function importVideo(opener: Item) {
        LibraryModel.importVideo(opener);
    }

    function exportClip(clipId: string, opener: Item) {
        LibraryModel.exportClip(clipId, opener);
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
                text: LibraryModel.failure
            }
            LibraryButton {
                id: importButton

                objectName: "importButton"
                text: qsTr("Import")
                symbol: "square.and.arrow.down"
                enabled: !root.importing
                onClicked: root.importVideo(importButton)
            }
        }

        ScrollView {
            id: scroller

            objectName: "libraryGrid"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !root.empty
            ScrollBar.vertical.policy: ScrollBar.AsNeeded
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            // Only the tiles in view (and a few rows either side) exist: every cell has the same
            // size, a tile's width and height plus the spacing, inset by the spacing all round.
            GridView {
                id: grid

                objectName: "tileGrid"
                readonly property int columns: LibraryModel.columnCount(scroller.availableWidth)
                readonly property real columnWidth:
                    LibraryModel.columnWidth(scroller.availableWidth)
                // The name row and the detail row under a tile's thumbnail, with their spacing.
                readonly property real tileTextHeight: 40
                readonly property real spacing: 16

                clip: true
                leftMargin: grid.spacing
                topMargin: grid.spacing
                cellWidth: grid.columnWidth + grid.spacing
                cellHeight: grid.columnWidth * 9 / 16 + grid.tileTextHeight + grid.spacing
                boundsBehavior: Flickable.StopAtBounds
                model: ClipShelf

                delegate: LibraryTile {
                    id: tile

                    required property var model
                    required property string clipId

                    objectName: "tile-" + clipId
                    width: grid.columnWidth
                    height: grid.cellHeight - grid.spacing
                    // Only the tiles in view hold their pictures.
                    shown: y + height > grid.contentY && y < grid.contentY + grid.height
                    shelfRow: model
                    onTogglePin: ClipShelf.togglePin(clipId)
                    onRename: newName => ClipShelf.rename(clipId, newName)
                    onRestyle: chosen => ClipShelf.restyle(clipId, chosen)
                    onLoop: CameraSwitch.requestTransitionToLoop(clipId)
                    onExportRequested: root.exportClip(clipId, tile.keyboardHome)
                    onDeleteRequested: ClipShelf.remove(clipId)
                }
            }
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
                id: emptyImportButton

                objectName: "emptyImportButton"
                Layout.fillWidth: false
                Layout.preferredWidth: 200
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 8
                prominent: false
                text: qsTr("Import a video…")
                enabled: !root.importing
                onClicked: root.importVideo(emptyImportButton)
            }
            Item {
                Layout.fillHeight: true
            }
        }
    }
}
