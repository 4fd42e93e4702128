import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora
import Velmora.Model

// The home screen: the mode chip, the engine banner, the viewers card, the switch between live
// and loop, the record button, the clips and the footer. Only the clip list scrolls: a short
// panel squeezes it into the room its sections leave, and only a panel too short even for the
// sections scrolls the part between the header and the footer. The screen
// changes no mode itself: a switch asks the model for the studio screen, where the user confirms
// it. Its one state of its own is whether the user started an engine update here.
Item {
    id: root

    readonly property int engineState: LifecycleModel.state
    readonly property bool cameraOccupied: LifecycleModel.cameraOccupied
    readonly property bool installed: InstallerModel.status === InstallerStatus.Installed
    readonly property bool looping: CameraSwitch.mode === AppMode.Loop
    // "Update now" was pressed here and started the update.
    property bool bannerEngineUpdate: false
    // The stacked buttons keep their labels on one centre line: left of the keycaps for all of
    // them as soon as one label would run into its keycap.
    readonly property bool labelsLeftOfKeycaps: (liveButton.visible
                                                 && !liveButton.labelClearsOverlay)
                                                || (loopButton.visible
                                                    && !loopButton.labelClearsOverlay)
                                                || !recordButton.labelClearsOverlay

    function updateNow() {
        root.bannerEngineUpdate = true;
        LifecycleModel.applyUpdateNow();
        root.bannerEngineUpdate = HomeRules.updateStartedAfterUpdateNow(LifecycleModel.state);
    }

    function openBanner(action: string) {
        if (action === "engineUpdate")
            PanelState.settingsScrollTarget = SettingsScrollTarget.EngineUpdate;
        if (action !== "none")
            PanelState.route = MenuRoute.Settings;
    }

    onEngineStateChanged: root.bannerEngineUpdate = HomeRules.updateStartedAfterChange(
                              root.bannerEngineUpdate, root.engineState)

    implicitWidth: 400
    // The panel's height, or more when the clip list would otherwise lose its two rows.
    implicitHeight: Math.max(620, column.implicitHeight)

    ColumnLayout {
        id: column

        anchors.fill: parent
        spacing: 0

        // Header.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 16
            Layout.bottomMargin: 8
            spacing: 6

            Text {
                objectName: "productTitle"
                text: qsTr("Velmora")
                textFormat: Text.PlainText
                font: {
                    const title = Typeface.font("CabinetGrotesk-Extrabold", 20);
                    title.letterSpacing = -0.4;
                    return title;
                }
                color: Colors.textPrimary
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Item {
                Layout.fillWidth: true
            }
            StatusChip {
                objectName: "modeChip"
                style: Styles.mode(CameraSwitch.mode)
                pulsing: Recording.state === RecorderState.Recording
            }
        }
        Divider {
            objectName: "headerDivider"
            Layout.fillWidth: true
        }

        // Between the header and the footer, which always show: it scrolls only on a panel too
        // short for its sections.
        Flickable {
            id: middle

            objectName: "homeMiddle"
            Layout.fillWidth: true
            Layout.fillHeight: true
            implicitHeight: middleColumn.implicitHeight
            contentWidth: width
            contentHeight: middleColumn.height
            interactive: middle.contentHeight > middle.height
            clip: middle.interactive
            boundsBehavior: Flickable.StopAtBounds

            ScrollBar.vertical: ScrollBar {
                objectName: "homeScrollBar"
                policy: middle.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }

            ColumnLayout {
                id: middleColumn

                width: middle.width
                // The clip list gives up its room before this part scrolls.
                height: Math.max(middle.height, middleColumn.implicitHeight - clipArea.minimum
                                                + clipArea.least)
                spacing: 0

                // Sections.
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.topMargin: 16
                    spacing: 16

                    NoticeLine {
                        objectName: "noticeLine"
                        Layout.fillWidth: true
                        text: PanelState.notice
                    }
                    EngineBanner {
                        objectName: "engineBanner"
                        Layout.fillWidth: true
                        banner: HomeRules.banner(root.engineState, root.cameraOccupied,
                                                 root.bannerEngineUpdate)
                        onActivated: action => root.openBanner(action)
                        onUpdateNow: root.updateNow()
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 8

                        ViewersCard {
                            objectName: "viewersCard"
                            Layout.fillWidth: true
                            Layout.preferredHeight: 207
                        }
                        LiveFXChipRow {
                            objectName: "liveFXRow"
                            Layout.fillWidth: true
                            visible: root.installed && !root.looping
                        }
                    }

                    SecondaryButton {
                        id: liveButton

                        objectName: "liveButton"
                        trailingOverlay: liveKeys.width
                        centresLabelInRoom: root.labelsLeftOfKeycaps
                        visible: root.looping
                        text: qsTr("Switch back to live camera")
                        symbol: "dot.radiowaves.left.and.right"
                        tint: Colors.mint
                        textTint: Colors.mintInk
                        focusPolicy: Qt.TabFocus
                        onClicked: CameraSwitch.requestTransitionToLive()

                        Keycap {
                            id: liveKeys

                            anchors.right: parent.right
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            keys: HotkeysModel.keycapKeysOf("⌃⌥A")
                        }
                    }
                    SecondaryButton {
                        id: loopButton

                        objectName: "loopButton"
                        trailingOverlay: loopKeys.width
                        centresLabelInRoom: root.labelsLeftOfKeycaps
                        visible: !root.looping && ClipShelf.loopCandidateId !== ""
                        text: qsTr("Switch to loop")
                        symbol: "repeat"
                        tint: Colors.coral
                        textTint: Colors.coralInk
                        focusPolicy: Qt.TabFocus
                        // The candidate as the model lists it when the button is pressed.
                        onClicked: CameraSwitch.requestTransitionToLoop(ClipShelf.loopCandidateId)

                        Keycap {
                            id: loopKeys

                            anchors.right: parent.right
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            keys: HotkeysModel.keycapKeysOf("⌃⌥A")
                        }
                    }
                    PrimaryButton {
                        id: recordButton

                        objectName: "recordButton"
                        trailingOverlay: recordKeys.width
                        centresLabelInRoom: root.labelsLeftOfKeycaps
                        text: qsTr("Record")
                        symbol: "record.circle"
                        focusPolicy: Qt.TabFocus
                        onClicked: PanelState.route = MenuRoute.Record

                        Keycap {
                            id: recordKeys

                            anchors.right: parent.right
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            keys: HotkeysModel.keycapKeysOf("⌃⌥R")
                            tone: Keycap.Tone.OnAccent
                        }
                    }
                    RowLayout {
                        objectName: "clipsHeader"
                        Layout.fillWidth: true

                        SectionLabel {
                            text: qsTr("Clips")
                        }
                        Item {
                            Layout.fillWidth: true
                        }
                        Button {
                            id: libraryLink

                            objectName: "libraryLink"
                            visible: ClipShelf.count > 0
                            flat: true
                            padding: 0
                            focusPolicy: Qt.TabFocus
                            text: qsTr("Library")
                            Accessible.name: text
                            Keys.onReturnPressed: libraryLink.clicked()
                            Keys.onEnterPressed: libraryLink.clicked()
                            background: Item {
                                FocusRing {
                                    radius: 5
                                    shown: libraryLink.visualFocus
                                }
                            }
                            contentItem: Text {
                                text: libraryLink.text
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                font.weight: Font.Medium
                                color: Colors.coralInk
                            }
                            onClicked: PanelState.route = MenuRoute.Library
                        }
                    }
                }

                // The clips: the one part that scrolls. Two rows show (the screen grows rather than
                // squeeze them) unless the screen keeps the panel shorter, and a list longer than
                // its room rests on whole rows (a row cut at its edge when not one fits).
                Item {
                    id: clipArea

                    // One row and the spacing after it, once the rows are measured (rows are alike).
                    readonly property real pitch: clipList.count > 0 && clipList.contentHeight > 0
                                                  ? (clipList.contentHeight + clipList.spacing)
                                                    / clipList.count
                                                  : 0
                    readonly property real minimum: HomeRules.clipListMinimumHeight(
                                                        clipList.count, clipArea.pitch, clipList.spacing,
                                                        emptyClips.implicitHeight + 16)
                    readonly property real least: HomeRules.clipListLeastHeight(
                                                      clipList.count, clipArea.pitch, clipList.spacing,
                                                      emptyClips.implicitHeight + 16)

                    objectName: "clipArea"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.minimumHeight: clipArea.least
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.bottomMargin: 16
                    implicitHeight: clipArea.minimum

                    ListView {
                        id: clipList

                        objectName: "clipList"
                        width: clipArea.width
                        height: HomeRules.clipListShownHeight(clipArea.height, clipList.count,
                                                              clipArea.pitch, clipList.spacing)
                        clip: true
                        spacing: 2
                        model: ClipShelf
                        boundsBehavior: Flickable.StopAtBounds
                        snapMode: ListView.SnapToItem
                        // Shown only while some clips are out of sight.
                        ScrollBar.vertical: ScrollBar {
                            id: clipScrollBar

                            objectName: "clipScrollBar"
                            policy: clipList.contentHeight > clipList.height ? ScrollBar.AlwaysOn
                                                                             : ScrollBar.AlwaysOff
                        }

                        delegate: ClipRow {
                            id: row

                            required property var model

                            objectName: "clipRow"
                            // While the scroll bar shows, the rows (and the focus ring inside
                            // them) stop short of it.
                            width: ListView.view.width
                                   - (clipScrollBar.visible ? clipScrollBar.width + 4 : 0)
                            shelfRow: row.model
                            canPin: true
                            canRename: true
                            canDelete: true
                            canRestyle: true
                            onTapped: CameraSwitch.requestTransitionToLoop(row.model.clipId)
                            onTogglePin: ClipShelf.togglePin(row.model.clipId)
                            onRenamed: name => ClipShelf.rename(row.model.clipId, name)
                            onDeleteClip: ClipShelf.remove(row.model.clipId)
                            onRestyle: style => ClipShelf.restyle(row.model.clipId, style)
                            // The row the keyboard is on comes into sight, and the next one into
                            // the list's reach, so that Tab walks a long list to its end.
                            onKeyboardInsideChanged: {
                                if (row.keyboardInside)
                                    clipList.positionViewAtIndex(row.model.index, ListView.Contain);
                            }
                        }

                        RowLayout {
                            id: emptyClips

                            objectName: "emptyClips"
                            width: parent.width
                            y: 8
                            visible: clipList.count === 0
                            spacing: 8

                            Icon {
                                name: "video.badge.plus"
                                size: 14
                                color: Colors.textSecondary
                            }
                            Hint {
                                Layout.fillWidth: true
                                text: qsTr("Record a clip to loop it on your camera.")
                            }
                        }
                    }
                }
            }
        }

        Divider {
            objectName: "footerDivider"
            Layout.fillWidth: true
        }
        HomeFooter {
            objectName: "footer"
            Layout.fillWidth: true
            status: HomeRules.cameraStatus(root.engineState, root.installed)
            onSetUp: PanelState.route = MenuRoute.Onboarding
            onSettings: PanelState.route = MenuRoute.Settings
            onQuit: Qt.quit()
        }
    }
}
