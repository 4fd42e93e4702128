import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora
import Velmora.Model

// The panel's one view: a 400-point wide frame that shows the screen of `PanelState.route`, with
// the shared header on the secondary screens, on the translucent rounded panel background. The
// host sizes the window to this item's implicit size after every route change: 620 points high
// on home (taller while its sections leave its clip list less than two rows), library, settings
// and onboarding, the screen's own height under the header on record and studio. On a screen too
// short for that the host makes the panel shorter: home, library, settings and onboarding then fit
// themselves into it (their own parts scroll), and record and studio scroll under the header.
// While the desktop has no tray, a line at the top says how the panel comes back.
Item {
    id: root

    // False when no compositor blends the window: the background is then drawn opaque.
    property bool translucent: true
    // True while the desktop has no tray to show the icon in.
    property bool trayMissing: false
    // The shortcut that opens the panel, as its keys read ("Ctrl+Alt+M").
    property string menuShortcut: root.menuShortcutNow()

    readonly property int route: PanelState.route
    readonly property string title: root.titleOf(root.route)
    readonly property bool fixedHeight: root.route !== MenuRoute.Record
                                        && root.route !== MenuRoute.Studio
    // The panel's rounded corners.
    readonly property real cornerRadius: 13

    // The header's title of a route; empty on the screens that draw their own header.
    function titleOf(route: int): string {
        switch (route) {
        case MenuRoute.Record:
            return qsTr("Record");
        case MenuRoute.Studio:
            return qsTr("Transition");
        case MenuRoute.Library:
            return qsTr("Library");
        case MenuRoute.Settings:
            return qsTr("Settings");
        default:
            return "";
        }
    }

    function screenOf(route: int): Component {
        switch (route) {
        case MenuRoute.Record:
            return recordScreen;
        case MenuRoute.Studio:
            return studioScreen;
        case MenuRoute.Library:
            return libraryScreen;
        case MenuRoute.Settings:
            return settingsScreen;
        case MenuRoute.Onboarding:
            return onboardingScreen;
        default:
            return homeScreen;
        }
    }

    function menuShortcutNow(): string {
        return HotkeysModel.keycapKeys(HotkeyAction.Menu).join("+");
    }

    // Back from a secondary screen, and the end of onboarding: always home.
    function goHome() {
        PanelState.route = MenuRoute.Home;
    }

    implicitWidth: 400
    implicitHeight: !root.fixedHeight ? layout.implicitHeight
                  : root.route === MenuRoute.Home ? Math.max(620, layout.implicitHeight) : 620

    VisualEffectBackground {
        anchors.fill: parent
        radius: root.cornerRadius
        translucent: root.translucent
    }
    Rectangle {
        objectName: "panelTint"
        anchors.fill: parent
        radius: root.cornerRadius
        color: Colors.alpha(Colors.panelBackground, root.translucent ? 0.85 : 1.0)
    }

    Connections {
        target: HotkeysModel
        function onBindingsChanged() {
            root.menuShortcut = root.menuShortcutNow();
        }
    }

    ColumnLayout {
        id: layout

        anchors.fill: parent
        spacing: 0

        RowLayout {
            objectName: "noTrayLine"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 10
            Layout.bottomMargin: 2
            visible: root.trayMissing
            spacing: 6

            Icon {
                name: "info.circle"
                size: 12
                color: Colors.textSecondary
            }
            Text {
                objectName: "noTrayText"
                Layout.fillWidth: true
                text: qsTr("No tray: reopen with %1 or start Velmora again")
                      .arg(root.menuShortcut)
                textFormat: Text.PlainText
                // One line: a long shortcut makes the type smaller, down to 9 points.
                wrapMode: Text.NoWrap
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 9
                elide: Text.ElideRight
                font.pixelSize: 11
                color: Colors.textSecondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        NavHeader {
            id: header

            objectName: "navHeader"
            Layout.fillWidth: true
            visible: root.title !== ""
            title: root.title
            onBack: root.goHome()
        }
        // The screen: fitted into the room on the fixed-height routes, at its own height on
        // record and studio, which scroll when the room is shorter.
        Flickable {
            id: screenArea

            objectName: "screenArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            implicitHeight: screen.implicitHeight
            contentWidth: width
            contentHeight: screen.height
            interactive: screenArea.contentHeight > screenArea.height
            clip: screenArea.interactive
            boundsBehavior: Flickable.StopAtBounds

            ScrollBar.vertical: ScrollBar {
                objectName: "screenScrollBar"
                policy: screenArea.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }

            Loader {
                id: screen

                objectName: "screen"
                width: screenArea.width
                height: root.fixedHeight ? screenArea.height : screen.implicitHeight
                sourceComponent: root.screenOf(root.route)
            }
        }
    }

    Rectangle {
        objectName: "panelBorder"
        anchors.fill: parent
        radius: root.cornerRadius
        color: "transparent"
        border.width: 1
        border.color: Colors.alpha(Colors.border, 0.6)
    }

    // The uninstaller's confirmation and notices, over the whole panel on any screen: a removal
    // that ends while the panel shows another screen, or none, still shows its notice.
    UninstallDialogs {
        anchors.fill: parent
        cornerRadius: root.cornerRadius
    }

    Component {
        id: homeScreen

        HomeScreen {
            objectName: "homeScreen"
        }
    }
    Component {
        id: recordScreen

        RecordScreen {
            objectName: "recordScreen"
        }
    }
    Component {
        id: studioScreen

        StudioScreen {
            objectName: "studioScreen"
        }
    }
    Component {
        id: libraryScreen

        LibraryScreen {
            objectName: "libraryScreen"
        }
    }
    Component {
        id: settingsScreen

        SettingsScreen {
            objectName: "settingsScreen"
        }
    }
    Component {
        id: onboardingScreen

        OnboardingScreen {
            objectName: "onboardingScreen"
        }
    }
}
