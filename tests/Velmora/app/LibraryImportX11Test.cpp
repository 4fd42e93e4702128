// Importing a movie through the real file dialog on a real X server: the library screen in a
// window of its own, the dialog answered with xdotool.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <QApplication>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Velmora/core/model/ClipStore.h"
#include "Velmora/ui/LibraryModel.h"
#include "Velmora/ui/WidgetFileDialogs.h"
#include "Velmora/ui/look/QmlHost.h"
#include "VelmoraShared/ClipLibrary.h"
#include "tests/Velmora/ui/ModelFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestFacilities.h"
#include "tests/support/XvfbSession.h"
#include "tests/support/media/TestClip.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

fs::path movie() {
    return test::sandbox() / "Movies" / "holiday.mp4";
}

fs::path shownFile() {
    return test::sandbox() / "dialog-shown";
}

fs::path closedFile() {
    return test::sandbox() / "dialog-closed";
}

// The model over the program's own clip store, as a test fixture builds it.
class LibraryOnX11 : public uitest::ModelFixture {
public:
    void TestBody() override {}
    using ModelFixture::engine;
    using ModelFixture::make;
    using ModelFixture::qml;
    using ModelFixture::screens;
    using ModelFixture::settle;
    using ModelFixture::state;
};

// Whether an item called name is in the item tree under root (Repeater delegates included).
bool hasItem(QQuickItem* root, const QString& name) {
    for (QQuickItem* item : root->childItems()) {
        if (item->objectName() == name || hasItem(item, name)) {
            return true;
        }
    }
    return false;
}

// The program's side: the library screen, empty, and the open dialog above it. Ends 0 once the
// dialog has said it closed and the imported clip has its tile, marked new.
VELMORA_CHILD(importOnX11) {
    setenv("DISPLAY", args.at(0).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    char name[] = "velmora-library";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    LibraryOnX11 fixture;
    fixture.make(nullptr, ClipStore::library());
    QQmlEngine& engine = fixture.qml();
    prepareQmlEngine(engine);
    bool closed = false;
    fixture.screens->library().setFileDialogs(
        std::make_shared<ui::WidgetFileDialogs>(ui::WidgetFileDialogs::Hooks{
            .shown = [] { std::ofstream(shownFile()) << "shown"; },
            .closed =
                [&closed] {
                    closed = true;
                    std::ofstream(closedFile()) << "closed";
                },
        }));

    QQuickWindow window;
    QQmlComponent component(&engine,
                            QUrl(QStringLiteral("qrc:/Velmora/qml/library/LibraryScreen.qml")));
    std::unique_ptr<QQuickItem> screen(qobject_cast<QQuickItem*>(component.create()));
    if (!screen) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 3;
    }
    screen->setParentItem(window.contentItem());
    window.resize(400, 572);
    window.show();
    QMetaObject::invokeMethod(screen.get(), "importVideo");

    // The main queue runs on the virtual clock: its work is run here as it comes.
    QTimer poll;
    int rc = 2;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        fixture.settle();
        const auto& clips = fixture.state->clipShelf().clips();
        if (closed && clips.size() == 1 && !fixture.screens->library().importing()) {
            const QString tile = QStringLiteral("tile-") + QString::fromStdString(clips[0].id);
            if (hasItem(screen.get(), tile) &&
                fixture.state->clipShelf().newClipIds().contains(clips[0].id)) {
                rc = 0;
                app.quit();
            }
        }
    });
    poll.start(20);
    QTimer::singleShot(20000, &app, [&] {
        // Says where it stopped, for the test's failure message.
        std::fprintf(stderr, "dialog closed: %d, clips: %zu, importing: %d, failure: %s\n",
                     closed ? 1 : 0, fixture.state->clipShelf().clips().size(),
                     fixture.screens->library().importing() ? 1 : 0,
                     qPrintable(fixture.screens->library().failure()));
        app.quit();
    });
    app.exec();
    screen.reset();
    return rc;
}

TEST(LibraryImportX11, AMovieChosenInTheOpenDialogIsListed) {
    test::XvfbSession xvfb;
    if (xvfb.display().empty() || !test::onPath("xdotool")) {
        if (test::inCi()) {
            FAIL() << "Xvfb or xdotool is missing";
        }
        GTEST_SKIP() << "Xvfb or xdotool is missing";
    }
    fs::create_directories(movie().parent_path());
    ASSERT_TRUE(test::writeIndexedClip(movie(), 15, 320, 180));
    const auto before = ClipLibrary::all().size();

    test::Child program("importOnX11", {xvfb.display()});
    ASSERT_TRUE(test::waitFor([] { return fs::exists(shownFile()); })) << "no dialog";
    // The dialog's file name field has the focus: the path, then Return. On a loaded machine the
    // first keys can reach the dialog before its field holds the focus; the path is then typed
    // again over whatever the field holds.
    const auto answer = [&](std::vector<std::string> keysFirst) {
        std::vector<std::string> args = {"search",      "--sync", "--name", "Import a video",
                                         "windowfocus", "--sync", "%1"};
        args.insert(args.end(), keysFirst.begin(), keysFirst.end());
        args.insert(args.end(), {"type", "--delay", "5", movie().string()});
        return xvfb.xdotool(args) == 0 && xvfb.xdotool({"key", "Return"}) == 0;
    };
    ASSERT_TRUE(answer({}));
    if (!test::waitFor([] { return fs::exists(closedFile()); }, std::chrono::seconds(8)) &&
        xvfb.xdotool({"search", "--name", "Import a video"}) == 0) {
        std::fprintf(stderr, "the dialog is still open: typing the path again\n");
        ASSERT_TRUE(answer({"key", "ctrl+a"}));
    }
    EXPECT_EQ(program.wait(), 0);
    EXPECT_EQ(ClipLibrary::all().size(), before + 1);
}

}  // namespace
}  // namespace velmora
