// Importing a movie through the real file dialog on a real X server: the library screen in a
// window of its own, and the panel itself under a window manager; the dialog answered with
// xdotool.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Velmora/core/model/ClipStore.h"
#include "Velmora/core/model/MenuRoute.h"
#include "Velmora/core/model/PanelState.h"
#include "Velmora/shell/PanelWindow.h"
#include "Velmora/ui/LibraryModel.h"
#include "Velmora/ui/WidgetFileDialogs.h"
#include "Velmora/ui/look/QmlHost.h"
#include "VelmoraShared/ClipLibrary.h"
#include "tests/Velmora/ui/ModelFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PipeWireTestSupport.h"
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

fs::path panelReadyFile() {
    return test::sandbox() / "panel-ready";
}

fs::path importedFile() {
    return test::sandbox() / "imported";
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

// The item called name under root, or null.
QQuickItem* findItem(QQuickItem* root, const QString& name) {
    for (QQuickItem* item : root->childItems()) {
        if (item->objectName() == name) {
            return item;
        }
        if (QQuickItem* found = findItem(item, name)) {
            return found;
        }
    }
    return nullptr;
}

// The item and every item above it are shown and not fully transparent.
bool seen(const QQuickItem* item) {
    for (const QQuickItem* at = item; at != nullptr; at = at->parentItem()) {
        if (!at->isVisible() || at->opacity() <= 0) {
            return false;
        }
    }
    return true;
}

// Whether a focus ring shows around the item.
bool ringAround(QQuickItem* root, QQuickItem* item) {
    const QPointF center = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    for (QQuickItem* child : root->childItems()) {
        if (child->objectName() == QStringLiteral("focusRing") && seen(child) &&
            child->mapRectToScene(QRectF(0, 0, child->width(), child->height())).contains(center)) {
            return true;
        }
        if (ringAround(child, item)) {
            return true;
        }
    }
    return false;
}

QString accessibleName(QObject* item) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(item);
    return face != nullptr ? face->text(QAccessible::Name) : QString();
}

// What each open dialog shows, for a failure message: its folder and its file name field.
std::string describeOpenDialogs() {
    std::string out;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QFileDialog*>(top);
        if (dialog == nullptr || !dialog->isVisible()) {
            continue;
        }
        const auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        out += "dialog in \"" + dialog->directory().absolutePath().toStdString() + "\", field \"" +
               (field != nullptr ? field->text().toStdString() : std::string("(none)")) + "\"; ";
    }
    return out.empty() ? std::string("no dialog shown") : out;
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
    QMetaObject::invokeMethod(
        screen.get(), "importVideo",
        Q_ARG(QQuickItem*, findItem(screen.get(), QStringLiteral("importButton"))));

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
    QTimer::singleShot(60000, &app, [&] {
        // Says where it stopped, for the test's failure message.
        std::fprintf(stderr, "dialog closed: %d (%s), clips: %zu, importing: %d, failure: %s\n",
                     closed ? 1 : 0, describeOpenDialogs().c_str(),
                     fixture.state->clipShelf().clips().size(),
                     fixture.screens->library().importing() ? 1 : 0,
                     qPrintable(fixture.screens->library().failure()));
        app.quit();
    });
    app.exec();
    screen.reset();
    return rc;
}

// Chooses the movie in the open dialog: its file name field has the focus, so the path, then
// Return. On a loaded machine the first keys can reach the dialog before its field holds the
// focus, and the field's completion list can show only after the path is typed, taking the first
// Return for itself: while the dialog stays open, Return again, then the path typed again over
// whatever the field holds.
bool answerOpenDialog(const test::XvfbSession& xvfb) {
    const auto focused = [&](std::vector<std::string> keys) {
        // Only the mapped dialog: Qt may keep another, hidden window of the same name.
        std::vector<std::string> args = {"search",         "--sync",      "--onlyvisible", "--name",
                                         "Import a video", "windowfocus", "--sync",        "%1"};
        args.insert(args.end(), keys.begin(), keys.end());
        return xvfb.xdotool(args) == 0;
    };
    const std::vector<std::string> typePath = {"type", "--delay", "5", movie().string()};
    if (!focused(typePath) || xvfb.xdotool({"key", "Return"}) != 0) {
        return false;
    }
    const std::vector<std::vector<std::string>> again = {
        {"key", "Return"},
        {"key", "ctrl+a", "type", "--delay", "5", movie().string(), "key", "Return"},
        {"key", "Return"}};
    for (const auto& keys : again) {
        if (test::waitFor([] { return fs::exists(closedFile()); }, std::chrono::seconds(6)) ||
            xvfb.xdotool({"search", "--onlyvisible", "--name", "Import a video"}) != 0) {
            return true;
        }
        std::fprintf(stderr, "the dialog is still open: answering it again\n");
        if (!focused(keys)) {
            return false;
        }
    }
    return true;
}

TEST(LibraryImportX11, AMovieChosenInTheOpenDialogIsListed) {
    test::XvfbSession xvfb(test::XvfbSession::KeyRepeat::Off);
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
    ASSERT_TRUE(answerOpenDialog(xvfb));
    EXPECT_EQ(program.wait(), 0);
    EXPECT_EQ(ClipLibrary::all().size(), before + 1);
}

// The panel itself on the library, empty, the keyboard on its Import button as Tab leaves it,
// the dialogs above it. Ends 0 once the imported clip is listed and a key after that has moved
// the keyboard, with its ring, to another named control of the panel.
VELMORA_CHILD(panelKeysAfterImport) {
    setenv("DISPLAY", args.at(0).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    char name[] = "velmora-panel";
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
    fixture.state->panel().setMenuOpen(true);
    fixture.state->panel().setRoute(MenuRoute::Library);
    PanelWindow panel(engine, QUrl(QString::fromLatin1(kPanelRootUrl)));
    QQuickWindow& window = panel.quickWindow();
    panel.resize(panel.fittingSize());
    panel.moveTo(QPointF(200, 100));
    panel.present();

    QTimer poll;
    int rc = 2;
    bool ready = false;
    bool imported = false;
    QQuickItem* importButton = nullptr;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        fixture.settle();
        if (!ready) {
            importButton = findItem(window.contentItem(), QStringLiteral("importButton"));
            if (window.isActive() && importButton != nullptr) {
                importButton->forceActiveFocus(Qt::TabFocusReason);
                ready = true;
                std::ofstream(panelReadyFile()) << "ready";
            }
            return;
        }
        if (!imported) {
            imported = closed && fixture.state->clipShelf().clips().size() == 1 &&
                       !fixture.screens->library().importing();
            if (imported) {
                std::ofstream(importedFile()) << "imported";
            }
            return;
        }
        QQuickItem* at = window.activeFocusItem();
        if (window.isActive() && at != nullptr && at != importButton &&
            at != window.contentItem() && !accessibleName(at).isEmpty() &&
            ringAround(window.contentItem(), at)) {
            rc = 0;
            app.quit();
        }
    });
    poll.start(20);
    QTimer::singleShot(60000, &app, [&] {
        QQuickItem* at = window.activeFocusItem();
        std::fprintf(stderr,
                     "ready: %d, imported: %d, panel active: %d, keyboard on: %s \"%s\" (%s)\n",
                     ready ? 1 : 0, imported ? 1 : 0, window.isActive() ? 1 : 0,
                     at != nullptr ? at->metaObject()->className() : "nothing",
                     at != nullptr ? qPrintable(accessibleName(at)) : "",
                     at != nullptr && ringAround(window.contentItem(), at) ? "ringed" : "no ring");
        app.quit();
    });
    app.exec();
    return rc;
}

// Whether a window manager runs on the display.
bool windowManagerRuns(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const char* name = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    xcb_get_property_reply_t* reply =
        atom != nullptr
            ? xcb_get_property_reply(
                  c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr)
            : nullptr;
    const bool runs = reply != nullptr && xcb_get_property_value_length(reply) == 4;
    std::free(reply);
    std::free(atom);
    xcb_disconnect(c);
    return runs;
}

// Under openbox, which gives the keyboard to no tool window of its own accord: Library, Import
// with Return, a file chosen with Return; Tab then walks the panel on from where it was.
TEST(LibraryImportX11, AfterTheDialogClosesTheKeysReachThePanelAgain) {
    test::XvfbSession xvfb(test::XvfbSession::KeyRepeat::Off);
    if (xvfb.display().empty() || !test::onPath("xdotool") || !test::onPath("openbox")) {
        if (test::inCi()) {
            FAIL() << "Xvfb, xdotool or openbox is missing";
        }
        GTEST_SKIP() << "Xvfb, xdotool or openbox is missing";
    }
    // A window manager that could not reach the fresh server yet (it ends at once) is started
    // again; one that is only slow on a loaded machine is given the time.
    std::optional<test::Process> windowManager;
    const auto startWindowManager = [&] {
        windowManager.emplace(std::vector<std::string>{"env", "DISPLAY=" + xvfb.display(),
                                                       "openbox", "--sm-disable"});
    };
    startWindowManager();
    int restarts = 0;
    (void)test::waitFor(
        [&] {
            if (windowManagerRuns(xvfb.display())) {
                return true;
            }
            if (!windowManager->running() && restarts < 3) {
                ++restarts;
                startWindowManager();
            }
            return false;
        },
        std::chrono::seconds(40));
    ASSERT_TRUE(windowManagerRuns(xvfb.display())) << "openbox never ran";
    fs::create_directories(movie().parent_path());
    ASSERT_TRUE(test::writeIndexedClip(movie(), 15, 320, 180));

    test::Child program("panelKeysAfterImport", {xvfb.display()});
    ASSERT_TRUE(
        test::waitFor([] { return fs::exists(panelReadyFile()); }, std::chrono::seconds(20)))
        << "the panel never took the keyboard";
    ASSERT_EQ(xvfb.xdotool({"key", "Return"}), 0);
    ASSERT_TRUE(test::waitFor([] { return fs::exists(shownFile()); })) << "no dialog";
    ASSERT_TRUE(answerOpenDialog(xvfb));
    ASSERT_TRUE(test::waitFor([] { return fs::exists(importedFile()); }, std::chrono::seconds(20)))
        << "the movie was never imported";
    ASSERT_EQ(xvfb.xdotool({"key", "Tab"}), 0);
    EXPECT_EQ(program.wait(), 0);
}

}  // namespace
}  // namespace velmora
