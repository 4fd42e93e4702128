#include "Velmora/app/ProgramParts.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQuickItem>
#include <QTimer>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Velmora/app/AppRoot.h"
#include "Velmora/app/QuitOnSignals.h"
#include "Velmora/core/model/AppState.h"
#include "Velmora/shell/MenuController.h"
#include "Velmora/shell/PanelWindow.h"
#include "Velmora/shell/ToastWindow.h"
#include "Velmora/ui/LibraryModel.h"
#include "Velmora/ui/ScreenModels.h"
#include "tests/support/ScopedEventLoop.h"

namespace velmora {
namespace {

// The real program's parts over the real object graph, in the test's private folders: the
// launch builds one model, and the panel's QML shows that very model.
TEST(ProgramPartsTest, ThePanelShowsTheOneModelTheRootBuilds) {
    AppRoot root;
    QuitOnSignals quit;
    ProgramParts parts(root, quit);
    EXPECT_EQ(root.appState(), nullptr) << "nothing before the launch comes to the model";

    AppState& app = parts.makeModel();
    EXPECT_EQ(&app, root.appState());
    EXPECT_EQ(&parts.makeModel(), &app) << "built once";
    // The engine's singletons are the root's: the model's concerns and the screens' objects, the
    // library among them, which the panel's file dialogs are given.
    QQmlComponent reader(&parts.engine());
    reader.setData(
        "import QtQml\nimport Velmora.Model\n"
        "QtObject { property QtObject cameraSwitch: CameraSwitch; property QtObject panel: "
        "PanelState;"
        " property QtObject library: LibraryModel }",
        QUrl());
    const std::unique_ptr<QObject> read(reader.create());
    ASSERT_NE(read, nullptr) << reader.errorString().toStdString();
    EXPECT_EQ(read->property("cameraSwitch").value<QObject*>(), &app.cameraSwitch());
    EXPECT_EQ(read->property("panel").value<QObject*>(), &app.panel());
    EXPECT_EQ(read->property("library").value<QObject*>(), &root.screens()->library());

    std::vector<std::string> warnings;
    QObject::connect(&parts.engine(), &QQmlEngine::warnings, [&](const QList<QQmlError>& list) {
        for (const auto& each : list) {
            warnings.push_back(each.toString().toStdString());
        }
    });
    const auto menu = parts.makeMenu(app);
    auto* panel = dynamic_cast<PanelWindow*>(&menu->panel());
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->root(), nullptr) << "the panel's QML loads";
    auto* loader = panel->root()->findChild<QQuickItem*>(QStringLiteral("screen"));
    ASSERT_NE(loader, nullptr);
    const struct {
        MenuRoute route;
        const char* screen;
    } routes[] = {{MenuRoute::Library, "libraryScreen"},
                  {MenuRoute::Settings, "settingsScreen"},
                  {MenuRoute::Home, "homeScreen"}};
    for (const auto& each : routes) {
        app.panel().setRoute(each.route);
        auto* screen = loader->property("item").value<QQuickItem*>();
        ASSERT_NE(screen, nullptr) << each.screen;
        EXPECT_EQ(screen->objectName(), QLatin1String(each.screen));
    }

    const auto toasts = parts.makeToasts(app, [] { return std::nullopt; });
    ASSERT_NE(toasts, nullptr);
    EXPECT_EQ(warnings, std::vector<std::string>()) << "the QML finds everything it reads";
}

// The home screen's Quit calls Qt.quit() on the panel's engine: it ends the program's loop as a
// quit signal does, and the launch knows the program is quitting.
TEST(ProgramPartsTest, QtQuitEndsTheProgramAsAQuitSignalDoes) {
    AppRoot root;
    QuitOnSignals quit;
    quit.start();
    ProgramParts parts(root, quit);
    parts.makeModel();
    QQmlComponent quitter(&parts.engine());
    quitter.setData("import QtQml\nQtObject { Component.onCompleted: Qt.quit() }", QUrl());
    QTimer::singleShot(0, &quitter, [&] { delete quitter.create(); });
    // A loop that Qt.quit() does not end fails the test here, instead of hanging.
    EXPECT_EQ(test::execWithin(std::chrono::seconds(10)), 0);
    EXPECT_TRUE(parts.quitRequested());
}

}  // namespace
}  // namespace velmora
