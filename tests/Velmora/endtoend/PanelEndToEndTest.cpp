// The panel on a real X server over the real graph: the tray program's own launch in this
// process, with its real services, in the test's private folders; the test camera and the camera
// daemon running; xdotool pressing the shortcut, clicking and typing into the panel window as a
// user would. The user records a clip, switches the virtual camera to its loop in the studio and
// goes live again, while a client we did not write (gst-launch-1.0) reads the virtual camera.
// Run under xvfb-run and scripts/with-pipewire.sh (see tests/CMakeLists.txt); without a display,
// xdotool, PipeWire or gst-launch-1.0 the test skips, and under CI=true it fails.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QProcess>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Velmora/app/AppDelegate.h"
#include "Velmora/app/AppRoot.h"
#include "Velmora/app/ProgramParts.h"
#include "Velmora/app/QuitOnSignals.h"
#include "Velmora/core/capture/CameraSource.h"
#include "Velmora/core/capture/RecordingEngine.h"
#include "Velmora/core/model/AppState.h"
#include "Velmora/core/telemetry/TelemetryGate.h"
#include "Velmora/shell/MenuController.h"
#include "Velmora/shell/PanelWindow.h"
#include "platform/Defaults.h"
#include "tests/Velmora/support/QuickItems.h"
#include "tests/Velmora/support/TestCameraRig.h"
#include "tests/support/PipeWireTestSupport.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::findItem;

constexpr int kWaitMs = 30000;
// Saving renders the loop as well: longer on a loaded machine.
constexpr int kSaveWaitMs = 60000;
constexpr double kClipSeconds = 2.0;
// Enough of the live camera's frames to see its bar only going forward.
constexpr std::size_t kCameraWindow = 30;

bool haveDesktop() {
    return std::getenv("DISPLAY") != nullptr && test::onPath("xdotool") &&
           QGuiApplication::platformName() == QStringLiteral("xcb");
}

// Runs xdotool with these arguments and waits for it; a failure is reported with its errors.
bool xdotool(const QStringList& arguments) {
    QProcess run;
    run.start(QStringLiteral("xdotool"), arguments);
    if (run.waitForFinished(kWaitMs) && run.exitStatus() == QProcess::NormalExit &&
        run.exitCode() == 0) {
        return true;
    }
    ADD_FAILURE() << "xdotool " << arguments.join(' ').toStdString() << " failed ("
                  << run.exitCode() << "): " << run.readAllStandardError().toStdString();
    return false;
}

// Warnings from the screens' QML (their context names a qrc: file) since install().
class QmlWarnings {
public:
    static void install() {
        taken().clear();
        previous() = qInstallMessageHandler(&QmlWarnings::handle);
    }
    static std::vector<std::string> uninstall() {
        qInstallMessageHandler(previous());
        return std::exchange(taken(), {});
    }

private:
    static std::vector<std::string>& taken() {
        static std::vector<std::string> warnings;
        return warnings;
    }
    static QtMessageHandler& previous() {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    // Main thread: QML reports its warnings there.
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type != QtDebugMsg && type != QtInfoMsg && context.file != nullptr &&
            QLatin1String(context.file).startsWith(QLatin1String("qrc:"))) {
            taken().push_back(text.toStdString());
        }
        if (previous() != nullptr) {
            previous()(type, context, text);
        }
    }
};

// The program's own launch parts, as they are when the program runs from an install root: the
// test program does not, and would otherwise be offered a move first.
class InstalledProgramParts final : public LaunchParts {
public:
    explicit InstalledProgramParts(ProgramParts& parts) : parts_(parts) {}

    [[nodiscard]] bool runsFromInstallRoot() override { return true; }
    MoveChoice askToMove() override { return parts_.askToMove(); }
    bool relocateToApplications() override { return parts_.relocateToApplications(); }
    void revealAppInFinder() override { parts_.revealAppInFinder(); }
    void tellMoveFailed() override { parts_.tellMoveFailed(); }
    void registerWithDesktop() override { parts_.registerWithDesktop(); }
    void startTelemetry() override { parts_.startTelemetry(); }
    AppState& makeModel() override { return parts_.makeModel(); }
    std::shared_ptr<MenuController> makeMenu(AppState& app) override {
        return parts_.makeMenu(app);
    }
    std::shared_ptr<void> makeHotkeys(AppState& app) override { return parts_.makeHotkeys(app); }
    std::unique_ptr<ToastPresenter> makeToasts(AppState& app,
                                               ToastPresenter::Anchor anchor) override {
        return parts_.makeToasts(app, std::move(anchor));
    }
    void capture(const QString& event) override { parts_.capture(event); }
    [[nodiscard]] bool didCompleteOnboarding() override { return parts_.didCompleteOnboarding(); }
    [[nodiscard]] bool quitRequested() override { return parts_.quitRequested(); }

private:
    ProgramParts& parts_;
};

class PanelEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        VELMORA_REQUIRE_OR_SKIP(haveDesktop(), "no X display, xdotool or xcb platform",
                                "needs an X display (xvfb-run) and xdotool");
        VELMORA_REQUIRE_PIPEWIRE("velmora-tests-probe");
        VELMORA_REQUIRE_GST_LAUNCH();
        rig_.start();
        ASSERT_FALSE(HasFatalFailure());
        QmlWarnings::install();
        warningsInstalled_ = true;

        // A user past the first run, who turned telemetry off.
        const auto defaults = platform::Defaults::open("com.qelvarn.velmora");
        defaults->set(MenuController::kDidCompleteOnboardingKey, true);
        defaults->set(TelemetryGate::kSettingKey, false);
        root_ = std::make_unique<AppRoot>();
        parts_ = std::make_unique<ProgramParts>(*root_, quit_);
        launch_ = std::make_unique<InstalledProgramParts>(*parts_);
        delegate_ = std::make_unique<AppDelegate>(*launch_);
        delegate_->applicationDidFinishLaunching();
        app_ = root_->appState();
        ASSERT_NE(app_, nullptr);
        menu_ =
            qobject_cast<MenuController*>(parts_->engine()
                                              .rootContext()
                                              ->contextProperty(QStringLiteral("menuController"))
                                              .value<QObject*>());
        ASSERT_NE(menu_, nullptr);
        auto* panel = dynamic_cast<PanelWindow*>(&menu_->panel());
        ASSERT_NE(panel, nullptr);
        window_ = &panel->quickWindow();
        QObject::connect(app_, &AppState::transitions, app_,
                         [this](ToastEvent event) { toasts_.push_back(event); });
    }

    void TearDown() override {
        if (delegate_) {
            delegate_->applicationWillTerminate();
        }
        // As the program ends: the delegate, then the parts with the engine, then the root.
        delegate_.reset();
        launch_.reset();
        parts_.reset();
        root_.reset();
        rig_.stop();
        if (warningsInstalled_) {
            for (const std::string& warning : QmlWarnings::uninstall()) {
                ADD_FAILURE() << "QML warning: " << warning;
            }
        }
    }

    // The shortcut that opens and closes the panel, then the panel on home in its place.
    [[nodiscard]] bool openPanelByShortcut() {
        return xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+m")}) &&
               panelShownOnHome();
    }

    // The panel open on home in its place: without a tray it waits for the icon's position a
    // while, then goes to the screen's corner.
    [[nodiscard]] bool panelShownOnHome() {
        return QTest::qWaitFor(
            [&] {
                return menu_->isOpen() && window_->isExposed() &&
                       shown(QStringLiteral("homeScreen")) &&
                       menu_->anchorRetries() >= MenuController::kMaxAnchorRetries;
            },
            kWaitMs);
    }

    // The visible item of that name in the panel, or null.
    [[nodiscard]] QQuickItem* shown(const QString& name) const {
        QQuickItem* item = findItem(window_->contentItem(), name);
        return item != nullptr && item->isVisible() ? item : nullptr;
    }
    [[nodiscard]] QQuickItem* shownIn(const QString& screen, const QString& name) const {
        QQuickItem* parent = shown(screen);
        QQuickItem* item = parent != nullptr ? findItem(parent, name) : nullptr;
        return item != nullptr && item->isVisible() ? item : nullptr;
    }

    // Clicks the centre of the item through the X server, once it shows and the panel's layout
    // and place have come to rest (three looks in a row, 50 ms apart, see the same).
    [[nodiscard]] bool click(const QString& screen, const QString& name) {
        QRectF last;
        int same = 0;
        const bool resting = QTest::qWaitFor(
            [&] {
                QQuickItem* item = shownIn(screen, name);
                if (item == nullptr || !item->isEnabled() || !window_->isExposed()) {
                    same = 0;
                    return false;
                }
                const QRectF now =
                    item->mapRectToScene(item->boundingRect()).translated(window_->position());
                same = now == last ? same + 1 : 0;
                last = now;
                QTest::qWait(50);
                return same >= 2;
            },
            kWaitMs);
        if (!resting) {
            ADD_FAILURE() << name.toStdString() << " never came to rest on "
                          << screen.toStdString();
            return false;
        }
        const QPointF centre = last.center() - QPointF(window_->position());
        return xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"),
                        QString::number(window_->winId()), QString::number(int(centre.x())),
                        QString::number(int(centre.y())), QStringLiteral("click"),
                        QStringLiteral("1")});
    }

    // Types keys into the panel once it has the keyboard.
    [[nodiscard]] bool type(const QString& keys) {
        if (!QTest::qWaitFor([&] { return window_->isActive(); }, kWaitMs)) {
            ADD_FAILURE() << "the panel never got the keyboard";
            return false;
        }
        return xdotool({QStringLiteral("key"), keys});
    }

    [[nodiscard]] bool clientComesTo(const test::GstClient& client, std::size_t from,
                                     std::size_t window,
                                     const std::function<bool(const std::vector<int>&)>& looks) {
        return QTest::qWaitFor([&] { return looks(client.lastBars(window, from)); }, kWaitMs);
    }

    const std::string cameraName_ = "velmora-panel-camera-" + std::to_string(::getpid());
    test::TestCameraRig rig_{cameraName_};
    QuitOnSignals quit_;
    std::unique_ptr<AppRoot> root_;
    std::unique_ptr<ProgramParts> parts_;
    std::unique_ptr<InstalledProgramParts> launch_;
    std::unique_ptr<AppDelegate> delegate_;
    AppState* app_ = nullptr;
    MenuController* menu_ = nullptr;
    QQuickWindow* window_ = nullptr;
    std::vector<ToastEvent> toasts_;
    bool warningsInstalled_ = false;
};

TEST_F(PanelEndToEnd, RecordsAClipLoopsItFromTheStudioAndGoesLive) {
    const QString home = QStringLiteral("homeScreen");
    const QString record = QStringLiteral("recordScreen");
    const QString studio = QStringLiteral("studioScreen");

    // This desktop has no tray: the launch opens the panel by itself.
    ASSERT_TRUE(panelShownOnHome()) << "the launch never opened the panel on home";
    EXPECT_NE(shownIn(home, QStringLiteral("emptyClips")), nullptr) << "no clips yet";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return app_->recorder().selectedCameraUID() == cameraName_ &&
                   app_->cameraSource().feedIsClean();
        },
        kWaitMs))
        << "the open panel never showed the test camera";

    // Recording: the record button, then the round button starts and Return stops.
    ASSERT_TRUE(click(home, QStringLiteral("recordButton")));
    ASSERT_TRUE(click(record, QStringLiteral("primaryButton")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return app_->recorder().state() == RecordingEngine::State::recording(); }, kWaitMs))
        << "the click never started a recording";
    // By the recorded length, not the time passed: a loaded machine drops ticks.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return app_->recorder().elapsed() >= kClipSeconds; }, kWaitMs));
    ASSERT_TRUE(type(QStringLiteral("Return")));
    const auto saved = [&] {
        if (app_->clips().size() != 1 || !app_->processingClipIds().empty()) {
            return false;
        }
        const ClipMetadata& clip = app_->clips().front();
        return clip.hasLoopVariant && fs::exists(clip.loopMovURL());
    };
    ASSERT_TRUE(QTest::qWaitFor(saved, kSaveWaitMs))
        << "the clip never came out with its loop: " << app_->clips().size() << " clips";
    const ClipMetadata clip = app_->clips().front();
    // Return went down some time after the 2 s: a loaded machine may take a while to deliver it.
    EXPECT_GE(clip.durationSeconds, kClipSeconds - 0.1);
    EXPECT_LT(clip.durationSeconds, kClipSeconds + 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownIn(home, QStringLiteral("clipRow")); }, kWaitMs))
        << "home never listed the clip";
    QQuickItem* name = shownIn(home, QStringLiteral("nameText"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->property("text").toString().toStdString(), clip.displayName());
    EXPECT_EQ(shownIn(home, QStringLiteral("emptyClips")), nullptr);

    const auto columns = test::movieBarColumns(clip.loopMovURL());
    ASSERT_TRUE(columns);
    const test::LoopColumns loop(*columns);
    // A window of a whole loop cycle holds a turn of the ping-pong.
    const std::size_t loopWindow = columns->size();
    const auto showsLoop = [&](const std::vector<int>& bars) { return loop.showsLoop(bars); };
    const auto showsCamera = [&](const std::vector<int>& bars) {
        return loop.showsCamera(bars, test::kLiveStepMax);
    };
    test::GstClient client(test::sandbox() / "client.fifo");
    ASSERT_TRUE(client.started());
    ASSERT_TRUE(clientComesTo(client, 0, kCameraWindow, showsCamera))
        << "the client never saw the camera";

    // To the loop: "Switch to loop" opens the studio, where Return confirms.
    std::size_t from = client.count();
    ASSERT_TRUE(click(home, QStringLiteral("loopButton")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return shownIn(studio, QStringLiteral("startLoopButton")) != nullptr; }, kWaitMs))
        << "the studio never offered the loop";
    toasts_.clear();
    ASSERT_TRUE(type(QStringLiteral("Return")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app_->mode() == AppMode::Loop; }, kWaitMs))
        << "Return in the studio never started the loop";
    EXPECT_EQ(toasts_, std::vector{ToastEvent::Looping});
    EXPECT_EQ(app_->activeClipId(), clip.id);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !menu_->isOpen(); }, kWaitMs))
        << "the switch left the panel open";
    ASSERT_TRUE(clientComesTo(client, from, loopWindow, showsLoop))
        << "the client never saw the loop";

    // To live: "Switch back to live camera", then Shift+Return goes live when the loop ends.
    ASSERT_TRUE(openPanelByShortcut()) << "the shortcut never opened the panel again";
    from = client.count();
    ASSERT_TRUE(click(home, QStringLiteral("liveButton")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return shownIn(studio, QStringLiteral("goLiveButton")) != nullptr; }, kWaitMs))
        << "the studio never offered to go live";
    toasts_.clear();
    ASSERT_TRUE(type(QStringLiteral("shift+Return")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app_->mode() == AppMode::Live; }, kWaitMs))
        << "Shift+Return in the studio never went live";
    ASSERT_FALSE(toasts_.empty());
    EXPECT_EQ(toasts_.front(), ToastEvent::DeferredLive) << "Shift+Return waits for the loop's end";
    EXPECT_EQ(toasts_.back(), ToastEvent::Live);
    ASSERT_TRUE(clientComesTo(client, from, kCameraWindow, showsCamera))
        << "the client never saw the camera again";
    EXPECT_TRUE(client.running()) << "the client ended";
    EXPECT_TRUE(rig_.daemonRunning());
}

}  // namespace
}  // namespace velmora
