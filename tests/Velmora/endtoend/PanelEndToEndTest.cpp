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
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <chrono>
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
// Enough of them to see the bar cross the whole picture, so leave a clip's columns.
constexpr std::size_t kCrossingWindow = 90;
// How soon after a step of the user's, or a camera plugged back, a client shows what it asked for:
// within 2 s of the virtual camera's own clock, counted in the frames it sends at 30 a second.
// Within that, a camera plugged back is taken again without waiting for the 3 s health check.
constexpr std::size_t kStepFrames = 60;
using Clock = std::chrono::steady_clock;

// The live camera moving: its bar found in every frame, only going forward, and standing still
// in at most every other frame (a frozen picture stands still in all of them).
bool moving(const std::vector<int>& bars) {
    if (bars.empty() || std::ranges::any_of(bars, [](int b) { return b < 0; })) {
        return false;
    }
    std::size_t moves = 0;
    for (std::size_t i = 1; i < bars.size(); ++i) {
        const int step = test::stepRight(bars[i - 1], bars[i]);
        if (step > test::kLiveStepMax) {
            return false;
        }
        moves += step > 0 ? 1 : 0;
    }
    return 2 * moves + 1 >= bars.size();
}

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
        auto menu = parts_.makeMenu(app);
        made_ = menu.get();
        return menu;
    }
    std::shared_ptr<void> makeHotkeys(AppState& app) override { return parts_.makeHotkeys(app); }
    std::unique_ptr<ToastPresenter> makeToasts(AppState& app,
                                               ToastPresenter::Anchor anchor) override {
        return parts_.makeToasts(app, std::move(anchor));
    }
    void capture(const QString& event) override { parts_.capture(event); }
    [[nodiscard]] bool didCompleteOnboarding() override { return parts_.didCompleteOnboarding(); }
    [[nodiscard]] bool quitRequested() override { return parts_.quitRequested(); }

    // The menu controller made last; the delegate holds it.
    [[nodiscard]] MenuController* menu() const { return made_; }

private:
    ProgramParts& parts_;
    MenuController* made_ = nullptr;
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
        defaults->set(PanelState::kDidCompleteOnboardingKey, true);
        defaults->set(TelemetryGate::kSettingKey, false);
        root_ = std::make_unique<AppRoot>();
        parts_ = std::make_unique<ProgramParts>(*root_, quit_);
        launch_ = std::make_unique<InstalledProgramParts>(*parts_);
        delegate_ = std::make_unique<AppDelegate>(*launch_);
        delegate_->applicationDidFinishLaunching();
        app_ = root_->appState();
        ASSERT_NE(app_, nullptr);
        menu_ = launch_->menu();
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
        return xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+m")}) && panelShownOnHome();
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

    // The panel's preview on the test camera, its pictures clean.
    [[nodiscard]] bool previewShowsTheCamera() {
        return QTest::qWaitFor(
            [&] {
                return app_->recorder().selectedCameraUID() == cameraName_ &&
                       app_->cameraSource().feedIsClean();
            },
            kWaitMs);
    }

    // Records a clip of about kClipSeconds from home by clicks and keys, waits until home lists
    // it with its loop, and reads the bar columns of its loop; check HasFatalFailure() after it.
    void recordClip(ClipMetadata* clip, std::vector<int>* loopColumns) {
        const QString home = QStringLiteral("homeScreen");
        const QString record = QStringLiteral("recordScreen");
        // Recording: the record button, then the round button starts and Return stops.
        ASSERT_TRUE(click(home, QStringLiteral("recordButton")));
        ASSERT_TRUE(click(record, QStringLiteral("primaryButton")));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return app_->recorder().state() == RecordingEngine::State::recording(); },
            kWaitMs))
            << "the click never started a recording";
        // By the recorded length, not the time passed: a loaded machine drops ticks.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return app_->recorder().elapsed() >= kClipSeconds; }, kWaitMs));
        ASSERT_TRUE(type(QStringLiteral("Return")));
        const auto saved = [&] {
            if (app_->clipShelf().clips().size() != 1 ||
                !app_->clipShelf().processingClipIds().empty()) {
                return false;
            }
            const ClipMetadata& first = app_->clipShelf().clips().front();
            return first.hasLoopVariant && fs::exists(first.loopMovURL());
        };
        ASSERT_TRUE(QTest::qWaitFor(saved, kSaveWaitMs))
            << "the clip never came out with its loop: " << app_->clipShelf().clips().size()
            << " clips";
        *clip = app_->clipShelf().clips().front();
        // Return went down some time after the 2 s: a loaded machine may take a while to deliver
        // it.
        EXPECT_GE(clip->durationSeconds, kClipSeconds - 0.1);
        EXPECT_LT(clip->durationSeconds, kClipSeconds + 2);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return shownIn(home, QStringLiteral("clipRow")); }, kWaitMs))
            << "home never listed the clip";
        QQuickItem* name = shownIn(home, QStringLiteral("nameText"));
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->property("text").toString().toStdString(), clip->displayName());
        EXPECT_EQ(shownIn(home, QStringLiteral("emptyClips")), nullptr);
        auto columns = test::movieBarColumns(clip->loopMovURL());
        ASSERT_TRUE(columns);
        *loopColumns = std::move(*columns);
    }

    // The index of the first frame, from index `from` on, that begins `window` frames looking as
    // asked; none while no such window has come.
    [[nodiscard]] static std::optional<std::size_t> firstWindow(
        const std::vector<test::Received>& frames, std::size_t from, std::size_t window,
        const std::function<bool(const std::vector<int>&)>& looks) {
        std::vector<int> bars;
        for (std::size_t i = from; i + window <= frames.size(); ++i) {
            bars.clear();
            for (std::size_t k = i; k < i + window; ++k) {
                bars.push_back(frames[k].bar);
            }
            if (looks(bars)) {
                return i;
            }
        }
        return std::nullopt;
    }

    // Whether the client's picture came to look as asked within kStepFrames of frame `from`, the
    // first it received after the step that asked for it (taken at `since`). Frames, not the time
    // they reached us: the client's queue and this process lag behind the camera on a loaded
    // machine.
    [[nodiscard]] testing::AssertionResult reachesInTime(
        const test::GstClient& client, std::size_t from, std::size_t window,
        const std::function<bool(const std::vector<int>&)>& looks, Clock::time_point since) {
        std::vector<test::Received> frames;
        std::optional<std::size_t> at;
        if (!QTest::qWaitFor(
                [&] {
                    frames = client.frames();
                    at = firstWindow(frames, from, window, looks);
                    return at.has_value();
                },
                kWaitMs)) {
            return testing::AssertionFailure() << "never";
        }
        const std::size_t took = *at - from;
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(frames[*at].at - since);
        if (took > kStepFrames) {
            return testing::AssertionFailure()
                   << "only after " << took << " frames (" << ms.count() << " ms)";
        }
        std::cout << "[ reached  ] after " << took << " frames (" << ms.count() << " ms)"
                  << std::endl;
        return testing::AssertionSuccess();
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
    const QString studio = QStringLiteral("studioScreen");

    // This desktop has no tray: the launch opens the panel by itself.
    ASSERT_TRUE(panelShownOnHome()) << "the launch never opened the panel on home";
    EXPECT_NE(shownIn(home, QStringLiteral("emptyClips")), nullptr) << "no clips yet";
    ASSERT_TRUE(previewShowsTheCamera()) << "the open panel never showed the test camera";

    ClipMetadata clip;
    std::vector<int> columns;
    recordClip(&clip, &columns);
    ASSERT_FALSE(HasFatalFailure());
    const test::LoopColumns loop(columns);
    // A window of a whole loop cycle holds a turn of the ping-pong.
    const std::size_t loopWindow = columns.size();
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
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return app_->cameraSwitch().mode() == AppMode::Loop; }, kWaitMs))
        << "Return in the studio never started the loop";
    EXPECT_EQ(toasts_, std::vector{ToastEvent::Looping});
    EXPECT_EQ(app_->cameraSwitch().activeClipId(), clip.id);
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
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return app_->cameraSwitch().mode() == AppMode::Live; }, kWaitMs))
        << "Shift+Return in the studio never went live";
    ASSERT_FALSE(toasts_.empty());
    EXPECT_EQ(toasts_.front(), ToastEvent::DeferredLive) << "Shift+Return waits for the loop's end";
    EXPECT_EQ(toasts_.back(), ToastEvent::Live);
    ASSERT_TRUE(clientComesTo(client, from, kCameraWindow, showsCamera))
        << "the client never saw the camera again";
    EXPECT_TRUE(client.running()) << "the client ended";
    EXPECT_TRUE(rig_.daemonRunning());
}

// A call client watches the virtual camera throughout, the panel open: the user records from the
// camera, which is unplugged and plugged back under its node name, then loops the clip from the
// studio and goes live again with "Go live now". After each step the client shows what was asked
// within 2 s: never the camera's last picture frozen, nor the loop held after going live. A
// second client that joins then gets the picture the first one sees from its first frame.
TEST_F(PanelEndToEnd, ARepluggedCameraShowsAgainAndEachSwitchReachesItsPictureInTime) {
    const QString home = QStringLiteral("homeScreen");
    const QString studio = QStringLiteral("studioScreen");
    ASSERT_TRUE(panelShownOnHome()) << "the launch never opened the panel on home";
    ASSERT_TRUE(previewShowsTheCamera()) << "the open panel never showed the test camera";
    test::GstClient client(test::sandbox() / "client.fifo");
    ASSERT_TRUE(client.started());
    ASSERT_TRUE(clientComesTo(client, 0, kCameraWindow, moving))
        << "the client never saw the camera";

    ClipMetadata clip;
    std::vector<int> columns;
    recordClip(&clip, &columns);
    ASSERT_FALSE(HasFatalFailure());
    const test::LoopColumns loop(columns);
    const auto showsLoop = [&](const std::vector<int>& bars) { return loop.showsLoop(bars); };
    const auto showsCamera = [&](const std::vector<int>& bars) {
        return moving(bars) && loop.showsCamera(bars, test::kLiveStepMax);
    };

    // Unplugged and plugged back, the panel still open on home.
    rig_.unplugCamera();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !test::graphHasNode(cameraName_); }, kWaitMs))
        << "the camera's node never went away";
    ASSERT_TRUE(rig_.plugCameraBack());
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::graphHasNode(cameraName_); }, kWaitMs))
        << "the camera never came back";
    EXPECT_TRUE(reachesInTime(client, client.count(), kCrossingWindow, showsCamera, Clock::now()))
        << "the client's camera after the replug";
    EXPECT_TRUE(QTest::qWaitFor([&] { return app_->cameraSource().feedIsClean(); }, kWaitMs))
        << "the panel's preview never took the camera again";

    // To the loop from the studio.
    ASSERT_TRUE(click(home, QStringLiteral("loopButton")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return shownIn(studio, QStringLiteral("startLoopButton")) != nullptr; }, kWaitMs))
        << "the studio never offered the loop";
    ASSERT_TRUE(type(QStringLiteral("Return")));
    std::size_t from = client.count();
    EXPECT_TRUE(reachesInTime(client, from, columns.size(), showsLoop, Clock::now()))
        << "the client's loop";
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return app_->cameraSwitch().mode() == AppMode::Loop; }, kWaitMs));

    // "Switch back to live camera", then "Go live now".
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu_->isOpen(); }, kWaitMs));
    ASSERT_TRUE(openPanelByShortcut()) << "the shortcut never opened the panel again";
    ASSERT_TRUE(click(home, QStringLiteral("liveButton")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return shownIn(studio, QStringLiteral("goLiveButton")) != nullptr; }, kWaitMs))
        << "the studio never offered to go live";
    from = client.count();
    ASSERT_TRUE(click(studio, QStringLiteral("goLiveButton")));
    EXPECT_TRUE(reachesInTime(client, from, kCrossingWindow, showsCamera, Clock::now()))
        << "the client's camera after going live";
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return app_->cameraSwitch().mode() == AppMode::Live; }, kWaitMs));

    // Clients that join about 3 s and 12 s after going live (by the watcher's frames), as a call
    // application's camera picker does: each frame they get is one the watching client gets, in
    // the same order, from about when they joined. Matched by the frames' order, not by when they
    // reached us: on a loaded machine each client's queue lags its own way.
    const auto same = [](const test::Received& a, const test::Received& b) {
        return a.bar >= 0 && b.bar >= 0 &&
               std::min(test::stepRight(a.bar, b.bar), test::stepRight(b.bar, a.bar)) <=
                   test::kSameColumn;
    };
    constexpr std::size_t kJoined = 10;
    constexpr std::size_t kSecond = 30;  // frames
    for (const std::size_t after : {90, 270}) {
        SCOPED_TRACE(after);
        const std::size_t watched = client.count();
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.count() >= watched + after; }, kWaitMs));
        const std::size_t joinedAt = client.count();
        test::GstClient joining(test::sandbox() / ("joining-" + std::to_string(after) + ".fifo"));
        ASSERT_TRUE(joining.started());
        ASSERT_TRUE(QTest::qWaitFor([&] { return joining.count() >= kJoined; }, kWaitMs))
            << "the joining client got no frames";
        // Until the watcher has the frames sent while the joining client got its own, and a
        // second more.
        const std::size_t needed = joinedAt + joining.count() + kSecond;
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.count() >= needed; }, kWaitMs));
        const std::vector<test::Received> seen = client.frames();
        const std::vector<test::Received> first = joining.frames();
        // The joining client's first frame among the watcher's from a second before the join on;
        // each next one of the watcher's next few (the joining client may miss frames on a loaded
        // machine), so that a picture that stands still is none. One frame the watcher missed is
        // allowed.
        std::optional<std::size_t> at;
        for (std::size_t j = joinedAt > kSecond ? joinedAt - kSecond : 0; j < seen.size() && !at;
             ++j) {
            at = same(seen[j], first[0]) ? std::optional(j) : std::nullopt;
        }
        ASSERT_TRUE(at) << "the joining client's first frame (bar " << first[0].bar
                        << ") is none the watcher saw";
        std::string missed;
        for (std::size_t i = 1; i < kJoined; ++i) {
            const std::size_t end = std::min(seen.size(), *at + 4);
            std::optional<std::size_t> next;
            for (std::size_t j = *at + 1; j < end && !next; ++j) {
                next = same(seen[j], first[i]) ? std::optional(j) : std::nullopt;
            }
            if (!next) {
                missed += " " + std::to_string(i) + " (bar " + std::to_string(first[i].bar) + ")";
            }
            at = next.value_or(*at);
        }
        EXPECT_LE(std::ranges::count(missed, '('), 1)
            << "frames of the joining client that the watcher did not see next:" << missed;
    }
    EXPECT_TRUE(client.running()) << "the client ended";
    EXPECT_TRUE(rig_.daemonRunning());
}

}  // namespace
}  // namespace velmora
