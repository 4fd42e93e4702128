import QtQuick
import QtQuick.Layouts
import Velmora
import Velmora.Model

// The panel's one view: a 400-point wide frame that shows the screen of `PanelState.route`, with
// the shared header on the secondary screens, on the translucent rounded panel background. The
// host sizes the window to this item's implicit size after every route change: 620 points high
// on home (taller while its sections leave its clip list less than two rows), library, settings
// and onboarding, the screen's own height under the header on record and studio.
Item {
    id: root

    // False when no compositor blends the window: the background is then drawn opaque.
    property bool translucent: true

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

    ColumnLayout {
        id: layout

        anchors.fill: parent
        spacing: 0

        NavHeader {
            id: header

            objectName: "navHeader"
            Layout.fillWidth: true
            visible: root.title !== ""
            title: root.title
            onBack: root.goHome()
        }
        Loader {
            id: screen

            objectName: "screen"
            Layout.fillWidth: true
            Layout.fillHeight: root.fixedHeight
            Layout.alignment: Qt.AlignTop
            sourceComponent: root.screenOf(root.route)
        }
        Item {
            // Takes the rest of a fixed-height panel only when the screen does not.
            Layout.fillHeight: !root.fixedHeight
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
