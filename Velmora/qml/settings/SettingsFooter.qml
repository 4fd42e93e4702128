import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora
import Velmora.Model

// The foot of the settings page: the program's mark, name and version, the update check, the
// diagnostics copy, the tagline and the web site.
ColumnLayout {
    id: root


    spacing: 6

    // The picture item rather than an Image: Qt 6.4's software renderer keeps an Image's texture
    // past its window and never frees it.
    Picture {
        objectName: "appIcon"
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 8
        Layout.preferredWidth: 56
        Layout.preferredHeight: 56
        still: "qrc:/velmora/icons/com.qelvarn.velmora.svg"
        fillMode: Picture.Fit
        Accessible.role: Accessible.Graphic
        Accessible.name: "Velmora"
    }
    Text {
        Layout.alignment: Qt.AlignHCenter
        text: "Velmora"
        textFormat: Text.PlainText
        font: Typeface.font("CabinetGrotesk-Bold", 18)
        color: Colors.textPrimary
    }
    Text {
        objectName: "versionLine"
        Layout.alignment: Qt.AlignHCenter
        text: SettingsModel.versionLine
        textFormat: Text.PlainText
        font: Typeface.font("JetBrainsMono-Medium", 10)
        color: Colors.textSecondary
    }
    // Absent where the build has no update address.
    FooterLink {
        objectName: "checkForUpdates"
        text: qsTr("Check for updates…")
        bold: true
        visible: Updater.state !== UpdaterState.Off
        enabled: visible && Updater.state !== UpdaterState.Checking
        onClicked: Updater.checkForUpdates()
    }
    Text {
        objectName: "updateOutcome"
        Layout.fillWidth: true
        visible: text !== ""
        text: Updater.outcome
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: 11
        color: Colors.textSecondary
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    FooterLink {
        objectName: "downloadUpdate"
        text: qsTr("Download")
        visible: Updater.state === UpdaterState.UpdateAvailable
        onClicked: Qt.openUrlExternally(Updater.downloadPage)
    }
    FooterLink {
        objectName: "copyDiagnostics"
        text: qsTr("Copy diagnostics")
        symbol: "doc.on.doc"
        tint: Colors.textSecondary
        onClicked: SettingsModel.copyDiagnostics()
    }
    Text {
        Layout.fillWidth: true
        text: qsTr("Loop your camera. Step away with confidence.")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: 11
        color: Colors.textSecondary
    }
    FooterLink {
        objectName: "website"
        Layout.topMargin: 2
        visible: SettingsModel.websiteTitle !== ""
        text: SettingsModel.websiteTitle
        bold: true
        onClicked: SettingsModel.openWebsite()
    }
    Item {
        // With the spacing above: 16 points under the last line.
        implicitHeight: 10
    }
}
