// The settings screen on a real X server: xdotool records a shortcut in its recorder field and
// switches launch at login on, as a user would with the pointer and the keyboard.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Velmora/core/model/AppState.h"
#include "Velmora/extension/ExtensionServicesHub.h"
#include "Velmora/ui/RegisterModelTypes.h"
#include "Velmora/ui/ScreenModels.h"
#include "Velmora/ui/SettingsModel.h"
#include "Velmora/ui/look/QmlHost.h"
#include "platform/SerialQueue.h"
#include "platform/XdgPaths.h"
#include "tests/Velmora/core/model/AppStateFixture.h"
#include "tests/Velmora/support/FakeSystemExtensionService.h"
#include "tests/Velmora/support/MemoryModelStores.h"
#include "tests/Velmora/support/QuickItems.h"
#include "tests/Velmora/support/RecordingTelemetry.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestFacilities.h"
#include "tests/support/XvfbSession.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::findItem;

// Where the program tells the test what to click next: "x y" on the screen.
fs::path keycapFile() {
    // These three files sit in the test's sandbox, shared by the test and the child program; each
    // one's appearance is a step signal the test polls for.
    return test::sandbox() / "click-keycap";
}
fs::path switchFile() {
    return test::sandbox() / "click-switch";
}
fs::path recordingFile() {
    return test::sandbox() / "recording";
}

// Writes `text` whole before the file appears: the test polls for the file and reads it at once.
void writeWhole(const fs::path& file, const std::string& text) {
    // The text goes to a sibling named with .partial, and the rename makes the full file appear in
    // one step, so a poller that finds it never reads half a line.
    const fs::path partial = fs::path(file).concat(".partial");
    std::ofstream(partial) << text;
    fs::rename(partial, file);
}

// Scrolls the settings page until `target` is in view, then writes its centre on the screen.
void announceAfterScroll(QQuickItem* screen, QQuickItem* target, const fs::path& file) {
    QQuickItem* page = findItem(screen, QStringLiteral("settingsPage"));
    auto* content = page->property("contentItem").value<QQuickItem*>();
    // The target's top in the page content's coordinates; scrolling to 100 pixels above it,
    // clamped at zero, keeps it in the window: a top at 40 gives contentY 0, one at 700 gives 600.
    const double y = target->mapToItem(content, QPointF(0, 0)).y();
    page->setProperty("contentY", std::max(0.0, y - 100));
    // The centre is read 300 ms later so the page has settled at its new contentY; the timer
    // belongs to target, so it does not fire once the item is gone.
    QTimer::singleShot(300, target, [target, file] {
        const QPoint centre =
            target->mapToGlobal(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        writeWhole(file, std::to_string(centre.x()) + ' ' + std::to_string(centre.y()));
    });
}

// The camera daemon's services over a scripted system that answers nothing: the settings screen
// shows the daemon as not installed. Its uninstaller trashes nothing and never quits.
std::unique_ptr<ExtensionServicesHub> idleHub(Telemetry& telemetry, MainQueue& mainQueue,
                                              platform::SerialQueue& background) {
    ExtensionInstaller::Config installer;
    installer.isTranslocated = [] { return false; };
    installer.isVirtualCameraPublished = [] { return false; };
    ExtensionLifecycle::Config lifecycle;
    lifecycle.isVirtualCameraInUse = [] { return false; };
    auto hub = std::make_unique<ExtensionServicesHub>(
        std::make_unique<ExtensionInstaller>(
            std::make_shared<FakeSystemExtensionService>(), telemetry, mainQueue, background,
            ExtensionInstaller::withSystemDefaults(std::move(installer))),
        std::move(lifecycle), std::make_unique<Updater>(mainQueue, Updater::Options{}), mainQueue,
        background);
    // The default options are kept except the two that reach the system: trashing returns false
    // and quit does nothing, so the uninstaller cannot end the child's loop.
    Uninstaller::Options removal = Uninstaller::defaultOptions();
    removal.moveToTrash = [](const fs::path&) { return false; };
    removal.quit = [] {};
    hub->enableUninstaller(std::move(removal));
    return hub;
}

// The program's side: the settings screen over the model with fake services. Ends 0 once a
// shortcut was recorded and launch at login is on.
VELMORA_CHILD(settingsOnX11) {
    // args holds the display of the test's Xvfb; xcb is forced so Qt uses that X server even if a
    // Wayland session is offered.
    setenv("DISPLAY", args.at(0).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // QGuiApplication keeps references to argc and argv, so they are locals that outlive app, and
    // the name is a writable array.
    int argc = 1;
    char name[] = "velmora-settings";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);

    MainQueue mainQueue;
    platform::SerialQueue background("test.background");
    test::RecordingTelemetry telemetry;
    const auto hub = idleHub(telemetry, mainQueue, background);
    auto cameras = std::make_shared<test::FakeCameraSystem>();
    cameras->setDevices({apptest::kDesk});
    // userDefaults is the standard store, which the test reads back from its own process after the
    // child ends to check the recorded binding.
    AppState state(mainQueue,
                   AppState::Services{
                       .recorder = std::make_unique<RecordingEngine>(mainQueue, cameras),
                       .cameraSource = std::make_shared<CameraSource>(cameras, mainQueue),
                       .viewerMirror = std::make_unique<ViewerMirror>(
                           cameras, apptest::kVirtualCamera.uniqueID, mainQueue),
                       .extension = std::make_unique<apptest::FakeExtension>(),
                       .userDefaults = HotkeyStore::standardDefaults(),
                       .appGroupDefaults = nullptr,
                       .telemetry = nullptr,
                       .thumbnails = nullptr,
                       .restyle = nullptr,
                       .clipStore = std::make_shared<test::MemoryClipStore>(test::sandbox()),
                       .statePublisher = std::make_shared<test::MemoryStatePublisher>(),
                       .holdAliveLock = nullptr,
                   });
    ui::ScreenModels screens(state, mainQueue, *hub);
    QQmlEngine engine;
    // The engine gets the model's types before the screen is loaded, since the QML imports them as
    // it loads.
    prepareQmlEngine(engine);
    ui::registerModelTypes(engine, state, screens);
    QQmlComponent component(&engine,
                            QUrl(QStringLiteral("qrc:/Velmora/qml/settings/SettingsScreen.qml")));
    // Exit code 3 marks a screen that failed to load, apart from the timeout's 2.
    std::unique_ptr<QQuickItem> screen(qobject_cast<QQuickItem*>(component.create()));
    if (!screen) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 3;
    }
    // Window and screen share the size 400 by 460, so the page scrolls within what the window
    // shows.
    QQuickWindow window;
    window.resize(400, 460);
    screen->setParentItem(window.contentItem());
    screen->setSize(QSizeF(400, 460));
    window.show();
    window.requestActivate();

    // The keycap is announced only on the first activation; focus lost and regained later does not
    // rewrite a file the test already acted on.
    bool announced = false;
    QObject::connect(&window, &QWindow::activeChanged, [&] {
        if (window.isActive() && !announced) {
            announced = true;
            announceAfterScroll(screen.get(),
                                findItem(screen.get(), QStringLiteral("shortcutKeycap")),
                                keycapFile());
        }
    });
    // Entering recording for the Instant action shows the click landed on the keycap.
    QObject::connect(&state.hotkeys(), &HotkeyStore::recordingActionChanged, [&] {
        if (state.hotkeys().recordingAction() == HotkeyAction::Instant) {
            writeWhole(recordingFile(), "recording");
        }
    });
    // Once the recorded shortcut changes the bindings, the switch further down is scrolled into
    // view and its centre announced for the second click.
    QObject::connect(&state.hotkeys(), &HotkeyStore::bindingsChanged, [&] {
        announceAfterScroll(screen.get(),
                            findItem(screen.get(), QStringLiteral("launchAtLoginSwitch")),
                            switchFile());
    });
    // Quitting only when launch at login turns on makes exit code 0 mean full success.
    QObject::connect(&screens.settings(), &ui::SettingsModel::launchAtLoginChanged, [&] {
        if (screens.settings().launchAtLogin()) {
            app.quit();
        }
    });
    // Without success after a minute the child ends with 2, so a missed click fails the test
    // instead of hanging it.
    QTimer::singleShot(60000, &app, [&] { app.exit(2); });
    return app.exec();
}

// Reads the whole file into text and returns the path unchanged.
fs::path readText(const fs::path& file, std::string& text) {
    std::ifstream in(file);
    std::stringstream all;
    all << in.rdbuf();
    text = all.str();
    return file;
}

// Turns an "x y" file into xdotool arguments that move the pointer there and click button 1: "210
// 340" gives mousemove 210 340 click 1.
std::vector<std::string> clickAt(const fs::path& file) {
    std::string text;
    readText(file, text);
    std::istringstream in(text);
    std::string x;
    std::string y;
    in >> x >> y;
    return {"mousemove", x, y, "click", "1"};
}

TEST(SettingsScreenX11, AShortcutIsRecordedAndLaunchAtLoginWritesTheAutostartEntry) {
    test::XvfbSession xvfb;
    // Missing tools skip the test on a developer's machine but fail it in CI, so CI cannot pass it
    // by lacking them.
    if (xvfb.display().empty() || !test::onPath("xdotool")) {
        if (test::inCi()) {
            FAIL() << "Xvfb or xdotool is missing";
        }
        GTEST_SKIP() << "Xvfb or xdotool is missing";
    }
    // The child runs settingsOnX11 with the Xvfb display as its only argument.
    test::Child program("settingsOnX11", {xvfb.display()});
    // The first start may build the font caches: a longer wait.
    ASSERT_TRUE(test::waitFor([] { return fs::exists(keycapFile()); }, std::chrono::seconds(30)))
        << "the settings window never got the focus";
    // A click starts the recording; Shift alone is no shortcut, the next combination is.
    ASSERT_EQ(xvfb.xdotool(clickAt(keycapFile())), 0);
    ASSERT_TRUE(test::waitFor([] { return fs::exists(recordingFile()); }))
        << "the click at " << clickAt(keycapFile())[1] << ',' << clickAt(keycapFile())[2]
        << " did not start a recording";
    // Both key presses go in one xdotool run, in that order.
    ASSERT_EQ(xvfb.xdotool({"key", "shift+k", "key", "ctrl+alt+k"}), 0);
    ASSERT_TRUE(test::waitFor([] { return fs::exists(switchFile()); }, std::chrono::seconds(30)))
        << "the shortcut was never stored";
    ASSERT_EQ(xvfb.xdotool(clickAt(switchFile())), 0);
    // 0 means the child saw launch at login turn on; 2 is its timeout, 3 a screen that did not
    // load.
    EXPECT_EQ(program.wait(), 0);

    // A fresh store over the standard defaults, in this process, reads what the child stored, so
    // the binding outlived the child.
    HotkeyStore stored(HotkeyStore::standardDefaults());
    EXPECT_EQ(stored.binding(HotkeyAction::Instant),
              (HotkeyBinding{40, 0x1800, QStringLiteral("Ctrl+Alt+K")}));
    std::string entry;
    // Turning the switch on wrote an autostart entry under the XDG config home; its Exec line must
    // quote this test's own executable.
    readText(platform::XdgPaths::configHome() / "autostart/com.qelvarn.velmora.desktop", entry);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    EXPECT_NE(entry.find("Exec=\"" + self + "\"\n"), std::string::npos) << entry;
}

}  // namespace
}  // namespace velmora
