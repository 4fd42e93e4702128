// Writes PNG pictures of the panel on each route, the mode chips, the toasts and the component
// kit, in the light and the dark appearance, for reviewers to look at:
//   VELMORA_SCREENSHOTS_DIR=OUTDIR velmora-screenshots   (scripts/screenshots.sh OUTDIR)
// Each scene is drawn offscreen on the software scene graph by the QML test harness, against the
// real model over memory stores and fake services, so the pictures depend neither on the desktop
// nor on a running camera; a QML warning fails the scene. A screen adds its scenes here.

#include <QDir>

#include "tests/Velmora/qml/QmlHarness.h"

namespace velmora::test {
namespace {

const char* kChips = R"(
Rectangle {
    color: Colors.panelBackground
    implicitWidth: column.implicitWidth + 32
    implicitHeight: column.implicitHeight + 32
    Column {
        id: column
        anchors.centerIn: parent
        spacing: 10
        StatusChip { style: Styles.mode(0) }
        StatusChip { style: Styles.mode(1) }
        StatusChip { style: Styles.mode(2) }
        StatusChip { style: Styles.mode(2); pulsing: true }
    }
}
)";

const char* kKit = R"(
Rectangle {
    color: Colors.panelBackground
    implicitWidth: 400
    implicitHeight: column.implicitHeight + 16
    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        spacing: 12
        NavHeader { Layout.fillWidth: true; title: "Settings" }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            spacing: 12
            SectionLabel { text: "Live effects" }
            SectionLabel { text: "Shortcuts"; icon: "timer" }
            Hint {
                Layout.fillWidth: true
                text: "A small explanatory text that wraps to the width it is given, over two lines or more."
            }
            SettingsSection {
                Layout.fillWidth: true
                title: "General"
                icon: "repeat"
                SettingsRow {
                    Layout.fillWidth: true
                    title: "Mirror preview"
                    Keycap { keys: ["Ctrl", "Alt", "L"] }
                }
                Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Colors.alpha(Colors.border, 0.7) }
                SettingsRow {
                    Layout.fillWidth: true
                    title: "Go live"
                    subtitle: "Switches back to your camera when the loop ends"
                    Keycap { keys: ["Space"] }
                }
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 40
                radius: 8
                color: Colors.coral
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    Text { text: "On accent"; color: "white"; font.pixelSize: 13; anchors.verticalCenter: parent.verticalCenter }
                    Keycap { keys: appState.hotkeys.keycapKeysOf("\u2303\u2325R"); tone: Keycap.Tone.OnAccent }
                }
            }
            CoralButton { text: "Go live"; prominent: true }
            CoralButton { text: "Record a clip"; prominent: false }
            NeutralButton { text: "Cancel"; tint: Colors.textSecondary; textTint: Colors.textPrimary }
            NeutralButton { text: "Remove"; tint: Colors.danger }
        }
    }
}
)";

class Screenshots : public QmlTest {
protected:
    void SetUp() override {
        QmlTest::SetUp();
        folder_ = qEnvironmentVariable("VELMORA_SCREENSHOTS_DIR");
        ASSERT_FALSE(folder_.isEmpty()) << "VELMORA_SCREENSHOTS_DIR names no folder";
        ASSERT_TRUE(QDir().mkpath(folder_)) << "cannot create " << folder_.toStdString();
    }

    // Each appearance in turn, with the suffix of its pictures.
    static constexpr struct {
        Palette::Appearance appearance;
        const char* suffix;
    } kAppearances[] = {{Palette::Appearance::Light, "-light"},
                        {Palette::Appearance::Dark, "-dark"}};

    // Sizes the window to the item's natural size and writes it as OUTDIR/name.png.
    void shoot(QQuickItem* item, const QString& name) {
        ASSERT_NE(item, nullptr) << name.toStdString();
        window_->setColor(Qt::transparent);
        settle();
        window_->resize(qRound(item->implicitWidth()), qRound(item->implicitHeight()));
        item->setSize(window_->size());
        settle();
        const QString path = QDir(folder_).filePath(name + QStringLiteral(".png"));
        ASSERT_TRUE(grab().save(path)) << "cannot write " << path.toStdString();
        std::printf("%s\n", qPrintable(path));
    }

private:
    QString folder_;
};

TEST_F(Screenshots, PanelOnEachRoute) {
    const std::pair<MenuRoute, const char*> routes[] = {
        {MenuRoute::Home, "home"},         {MenuRoute::Record, "record"},
        {MenuRoute::Studio, "studio"},     {MenuRoute::Library, "library"},
        {MenuRoute::Settings, "settings"}, {MenuRoute::Onboarding, "onboarding"}};
    QQuickItem* panel = loadUrl(QString::fromLatin1(kPanelRootUrl));
    for (const auto& [appearance, suffix] : kAppearances) {
        palette()->setAppearance(appearance);
        for (const auto& [route, name] : routes) {
            state->setRoute(route);
            shoot(panel,
                  QStringLiteral("panel-%1%2").arg(QLatin1String(name), QLatin1String(suffix)));
        }
    }
}

TEST_F(Screenshots, Toasts) {
    const std::pair<ToastEvent, const char*> events[] = {
        {ToastEvent::Looping, "looping"},
        {ToastEvent::Live, "live"},
        {ToastEvent::DeferredLive, "deferred-live"},
        {ToastEvent::Warming, "warming"},
        {ToastEvent::FxFrozen, "fx-frozen"},
        {ToastEvent::FxOn, "fx-on"},
        {ToastEvent::FxUnfrozen, "fx-unfrozen"}};
    QQuickItem* toast = loadUrl(QString::fromLatin1(kToastViewUrl));
    for (const auto& [appearance, suffix] : kAppearances) {
        palette()->setAppearance(appearance);
        for (const auto& [event, name] : events) {
            toast->setProperty("event", static_cast<int>(event));
            shoot(toast,
                  QStringLiteral("toast-%1%2").arg(QLatin1String(name), QLatin1String(suffix)));
        }
    }
}

TEST_F(Screenshots, ChipsAndKit) {
    for (const auto& [appearance, suffix] : kAppearances) {
        palette()->setAppearance(appearance);
        shoot(load(QString::fromUtf8(kChips)), QStringLiteral("chips") + QLatin1String(suffix));
        shoot(load(QString::fromUtf8(kKit)), QStringLiteral("kit") + QLatin1String(suffix));
    }
}

}  // namespace
}  // namespace velmora::test
