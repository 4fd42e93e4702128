import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora
import Velmora.Model

// The settings page: every preference of the program, the camera daemon's state, the shortcuts,
// privacy, uninstall and the footer, on one scrolling page. Opened with a scroll request from the
// model, it consumes the request at once and then scrolls to the camera daemon's section.
Item {
    id: root

    // Between a consumed scroll request and the page's arrival at its section: while the layout
    // still settles (text wraps, sections grow), the scroll follows the section.
    property bool following: false
    readonly property real sectionTop: Math.max(0, Math.min(sections.y + extensionSection.y,
                                                            page.contentHeight - page.height))

    // Consumes a scroll request of the model and scrolls to its section on a later turn.
    function scrollToExtensionSection() {
        if (PanelState.settingsScrollTarget === SettingsScrollTarget.None)
            return;
        PanelState.settingsScrollTarget = SettingsScrollTarget.None;
        root.following = true;
        Qt.callLater(root.follow);
    }

    // Scrolls, animated, until the section's top meets the top of the visible area.
    function follow() {
        if (!root.following || (jump.running && jump.to === root.sectionTop))
            return;
        if (page.contentY === root.sectionTop) {
            root.following = false;
            return;
        }
        jump.to = root.sectionTop;
        jump.restart();
    }

    onSectionTopChanged: Qt.callLater(root.follow)

    implicitWidth: 400
    implicitHeight: 620

    Flickable {
        id: page

        objectName: "settingsPage"
        anchors.fill: parent
        contentWidth: width
        contentHeight: sections.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        // The user scrolls: the page stops following a scroll request.
        onMovementStarted: root.following = false

        ScrollBar.vertical: ScrollBar {
            objectName: "settingsScrollBar"
            policy: ScrollBar.AlwaysOn
        }

        ColumnLayout {
            id: sections

            x: 16
            y: 16
            width: page.width - 32
            spacing: 24

            GeneralSection {
                Layout.fillWidth: true
            }
            CameraSection {
                Layout.fillWidth: true
            }
            LoopStyleSection {
                Layout.fillWidth: true
            }
            LiveEffectsSection {
                Layout.fillWidth: true
            }
            ExtensionSection {
                id: extensionSection

                objectName: "extensionSection"
                Layout.fillWidth: true
            }
            ShortcutsSection {
                Layout.fillWidth: true
            }
            HelpSection {
                Layout.fillWidth: true
            }
            PrivacySection {
                Layout.fillWidth: true
            }
            UninstallSection {
                Layout.fillWidth: true
            }
            SettingsFooter {
                Layout.fillWidth: true
            }
        }
    }

    NumberAnimation {
        id: jump

        target: page
        property: "contentY"
        duration: Motion.easeInOutDuration
        easing.type: Motion.easeInOutEasing
        onStopped: Qt.callLater(root.follow)
    }

    Component.onCompleted: root.scrollToExtensionSection()
}
