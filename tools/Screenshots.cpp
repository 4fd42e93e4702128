// Writes PNG pictures of the panel on each route, the mode chips, the toasts and the component
// kit, in the light and the dark appearance, for reviewers to look at:
//   velmora-screenshots OUTDIR
// It draws offscreen on the software scene graph, against a stand-in model that only holds the
// route, so the pictures do not depend on the desktop or on a running camera.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqml.h>
#include <cstdio>
#include <memory>

#include "Velmora/ui/look/Palette.h"
#include "Velmora/ui/look/QmlHost.h"
#include "tests/Velmora/qml/FakeModel.h"

namespace {

const char* kChips = R"(
import QtQuick
import Velmora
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
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora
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
                    Keycap { keys: "\u2303\u2325L" }
                }
                Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Colors.alpha(Colors.border, 0.7) }
                SettingsRow {
                    Layout.fillWidth: true
                    title: "Go live"
                    subtitle: "Switches back to your camera when the loop ends"
                    Keycap { keys: "Space" }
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
                    Keycap { keys: "\u2303\u2325R"; tone: Keycap.Tone.OnAccent }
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

struct Shooter {
    QQmlEngine& engine;
    QString folder;
    int failures = 0;

    void shoot(QQmlComponent& component, const QString& name,
               const std::function<void(QObject*)>& prepare = {}) {
        std::unique_ptr<QObject> object(component.create());
        auto* item = qobject_cast<QQuickItem*>(object.get());
        if (item == nullptr) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(name), qPrintable(component.errorString()));
            ++failures;
            return;
        }
        if (prepare) {
            prepare(item);
        }
        QQuickWindow window;
        window.setColor(Qt::transparent);
        item->setParentItem(window.contentItem());
        window.show();
        (void)window.grabWindow();  // lets layouts settle
        window.resize(qRound(item->implicitWidth()), qRound(item->implicitHeight()));
        item->setSize(window.size());
        (void)window.grabWindow();
        const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
        if (!window.grabWindow().save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            ++failures;
            return;
        }
        std::printf("%s\n", qPrintable(path));
        item->setParentItem(nullptr);
    }
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }

    velmora::test::registerFakeModelTypes();
    velmora::test::FakeAppState model;
    QQmlEngine engine;
    velmora::prepareQmlEngine(engine);
    engine.rootContext()->setContextProperty(QStringLiteral("appState"), &model);

    QQmlComponent panel(&engine, QUrl(QString::fromLatin1(velmora::kPanelRootUrl)));
    QQmlComponent toast(&engine, QUrl(QString::fromLatin1(velmora::kToastViewUrl)));
    QQmlComponent chips(&engine);
    chips.setData(kChips, QUrl(QStringLiteral("qrc:/screenshots/Chips.qml")));
    QQmlComponent kit(&engine);
    kit.setData(kKit, QUrl(QStringLiteral("qrc:/screenshots/Kit.qml")));
    auto* palette = engine.singletonInstance<velmora::Palette*>(qmlTypeId("Velmora", 1, 0, "Colors"));
    if (palette == nullptr) {
        std::fprintf(stderr, "the Velmora module did not load\n");
        return 1;
    }

    Shooter shooter{engine, folder};
    const char* routes[] = {"home", "record", "studio", "library", "settings", "onboarding"};
    const char* events[] = {"looping", "live", "deferred-live", "warming",
                            "fx-frozen", "fx-on", "fx-unfrozen"};
    for (const bool dark : {false, true}) {
        palette->setAppearance(dark ? velmora::Palette::Appearance::Dark
                                    : velmora::Palette::Appearance::Light);
        const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        for (int route = 0; route < 6; ++route) {
            model.setRoute(route);
            shooter.shoot(panel, QStringLiteral("panel-%1%2").arg(QLatin1String(routes[route]), suffix));
        }
        model.setRoute(0);
        for (int event = 0; event < 7; ++event) {
            shooter.shoot(toast, QStringLiteral("toast-%1%2").arg(QLatin1String(events[event]), suffix),
                          [event](QObject* item) { item->setProperty("event", event); });
        }
        shooter.shoot(chips, QStringLiteral("chips") + suffix);
        shooter.shoot(kit, QStringLiteral("kit") + suffix);
    }
    return shooter.failures == 0 ? 0 : 1;
}
