// The shell on a real X server with a real tray: trayer gives the icon its place, xdotool clicks
// like a user. Run under xvfb-run (see tests/CMakeLists.txt); without a display, trayer or
// xdotool the tests skip, and under CI=true they fail.

#include <gtest/gtest.h>

#include <QProcess>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "Velmora/core/system/MainQueue.h"
#include "Velmora/shell/MenuController.h"
#include "Velmora/shell/PanelWindow.h"
#include "Velmora/shell/ToastPresenter.h"
#include "Velmora/shell/ToastWindow.h"
#include "Velmora/shell/TrayStatusItem.h"
#include "Velmora/shell/XInputClickSource.h"
#include "VelmoraShared/SharedState.h"
#include "tests/Velmora/core/model/AppStateFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PipeWireTestSupport.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::Process;

constexpr int kDeadlineMs = 10000;

// Stand-ins for the panel's root view and the toast view, with sizes of their own.
constexpr const char* kPanelRoot =
    "import QtQuick\nRectangle { implicitWidth: 400; implicitHeight: 300; color: \"#2b3040\" }\n";
constexpr const char* kToastView =
    "import QtQuick\nRectangle { property int event: 0; implicitWidth: 240; implicitHeight: 32;"
    " radius: 16; color: \"#f06b6b\" }\n";

bool haveDesktopTools() {
    return std::getenv("DISPLAY") != nullptr && test::onPath("trayer") && test::onPath("xdotool");
}

#define VELMORA_REQUIRE_DESKTOP()                                                     \
    VELMORA_REQUIRE_OR_SKIP(haveDesktopTools(), "no X display, trayer or xdotool",    \
                            "needs an X display (xvfb-run), trayer and xdotool");     \
    VELMORA_REQUIRE_OR_SKIP(QGuiApplication::platformName() == QStringLiteral("xcb"), \
                            "Qt does not run on X11 here", "Qt does not run on X11 here")

// xdotool with these arguments, waited for.
int xdotool(const QStringList& arguments) {
    return QProcess::execute(QStringLiteral("xdotool"), arguments);
}

void clickAt(QPointF at) {
    ASSERT_EQ(xdotool({QStringLiteral("mousemove"), QString::number(int(at.x())),
                       QString::number(int(at.y())), QStringLiteral("click"), QStringLiteral("1")}),
              0);
}

// A tray at the top right of the screen, as a desktop panel would hold it.
std::unique_ptr<Process> startTray() {
    auto tray = std::make_unique<Process>(
        std::vector<std::string>{"trayer", "--edge", "top", "--align", "right", "--widthtype",
                                 "request", "--height", "24", "--SetDockType", "true"});
    const bool ready =
        QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, kDeadlineMs);
    return ready ? std::move(tray) : nullptr;
}

fs::path writeQml(const char* name, const char* text) {
    const fs::path file = test::sandbox() / name;
    std::ofstream(file) << text;
    return file;
}

// The shell's real windows, tray icon and click source over the model with fake services, on
// the real clock.
class TrayShellTest : public testing::Test {
protected:
    void SetUp() override {
        VELMORA_REQUIRE_DESKTOP();
        tray = startTray();
        ASSERT_TRUE(tray) << "trayer never took the tray";
        platform::Defaults::open("com.qelvarn.velmora")->set("didCompleteOnboarding", true);
        clip = apptest::storeLoopClip("clip-a", 2.0);

        recorderCameras->setDevices({apptest::kDesk});
        sourceCameras->setDevices({apptest::kDesk});
        app = std::make_unique<AppState>(
            mainQueue,
            AppState::Services{
                .recorder = std::make_unique<RecordingEngine>(mainQueue, recorderCameras),
                .cameraSource = std::make_shared<CameraSource>(sourceCameras, mainQueue),
                .viewerMirror = std::make_unique<ViewerMirror>(
                    mirrorCameras, apptest::kVirtualCamera.uniqueID, mainQueue),
                .extension = std::make_unique<apptest::FakeExtension>(),
                .userDefaults = platform::Defaults::open("com.qelvarn.velmora"),
                .appGroupDefaults = AppGroup::defaults(),
                .telemetry = nullptr,
                .thumbnails = nullptr,
                .restyle = nullptr,
                .clipStore = nullptr,
                .statePublisher = nullptr,
                .holdAliveLock = nullptr,
            });
        app->bootstrap();
        auto panelWindow = std::make_unique<PanelWindow>(
            engine, QUrl::fromLocalFile(writeQml("PanelRoot.qml", kPanelRoot).c_str()));
        panel = panelWindow.get();
        auto item = std::make_unique<TrayStatusItem>();
        icon = item.get();
        menu = MenuController::create(
            *app, mainQueue,
            MenuController::Parts{
                .statusItem = std::move(item),
                .panel = std::move(panelWindow),
                .clicks = std::make_unique<XInputClickSource>(),
                .userDefaults = platform::Defaults::open("com.qelvarn.velmora"),
                .screens = {},
            });
        app->setMenu(menu);
        auto toastWindow = std::make_unique<ToastWindow>(
            engine, QUrl::fromLocalFile(writeQml("ToastView.qml", kToastView).c_str()));
        toast = toastWindow.get();
        toasts = std::make_unique<ToastPresenter>(
            *app, mainQueue, std::move(toastWindow),
            [weak = std::weak_ptr(menu)]() -> std::optional<QRectF> {
                const auto controller = weak.lock();
                return controller ? controller->statusButtonScreenRect() : std::nullopt;
            });
        ASSERT_TRUE(QTest::qWaitFor([this] { return icon->screenRect().has_value(); }, kDeadlineMs))
            << "the tray never gave the icon a place";
        iconRect = *icon->screenRect();
    }
    void TearDown() override {
        toasts.reset();
        if (app) {
            app->setMenu({});
        }
        menu.reset();
        app.reset();
    }

    // Clicks the icon until the panel is open: a tray that has just taken the icon in may still
    // lay itself out and lose a first click.
    bool openByClick() {
        for (int attempt = 0; attempt < 5; ++attempt) {
            clickAt(iconRect.center());
            if (QTest::qWaitFor([this] { return menu->isOpen() && panelShown(); }, 1500)) {
                return true;
            }
        }
        return false;
    }
    [[nodiscard]] bool panelShown() const { return panel->quickWindow().isExposed(); }

    MainQueue mainQueue;
    QQmlEngine engine;
    std::unique_ptr<Process> tray;
    ClipMetadata clip;
    std::shared_ptr<test::FakeCameraSystem> sourceCameras =
        std::make_shared<test::FakeCameraSystem>();
    std::shared_ptr<test::FakeCameraSystem> recorderCameras =
        std::make_shared<test::FakeCameraSystem>();
    std::shared_ptr<test::FakeCameraSystem> mirrorCameras =
        std::make_shared<test::FakeCameraSystem>();
    std::unique_ptr<AppState> app;
    std::shared_ptr<MenuController> menu;
    std::unique_ptr<ToastPresenter> toasts;
    PanelWindow* panel = nullptr;
    ToastWindow* toast = nullptr;
    TrayStatusItem* icon = nullptr;
    QRectF iconRect;
};

TEST_F(TrayShellTest, TheIconOpensThePanelUnderItAndAClickElsewhereClosesIt) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(iconRect.width(), 22);
    EXPECT_LT(iconRect.bottom(), 30) << "in the tray at the top";
    EXPECT_GT(iconRect.x(), screen.width() - 60) << "at the right";

    ASSERT_TRUE(openByClick());
    const QRect frame = panel->quickWindow().geometry();
    EXPECT_EQ(frame.size(), QSize(400, 300));
    EXPECT_EQ(frame.y(), int(iconRect.y() + iconRect.height()) + 6) << "6 px under the icon";
    EXPECT_EQ(frame.x() + frame.width(), screen.width() - 8) << "8 px inside the right edge";
    EXPECT_TRUE(SharedState::read().appWantsLiveMonitor);

    clickAt(QPointF(200, 600));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !menu->isOpen(); }, kDeadlineMs));
    EXPECT_FALSE(SharedState::read().appWantsLiveMonitor);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !panelShown(); }, kDeadlineMs));
}

TEST_F(TrayShellTest, ASecondClickOnTheIconClosesThePanelOnce) {
    ASSERT_TRUE(openByClick());
    int opens = 0;
    int closes = 0;
    QObject::connect(&panel->quickWindow(), &QWindow::visibleChanged,
                     [&](bool visible) { ++(visible ? opens : closes); });
    // Two clicks closer together are a double click, which the icon ignores.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
    clickAt(iconRect.center());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !menu->isOpen(); }, kDeadlineMs));
    // Whatever else the click might still deliver has arrived by then.
    QTest::qWait(500);
    EXPECT_FALSE(menu->isOpen());
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(opens, 0);
}

TEST_F(TrayShellTest, ATransitionShowsAToastUnderTheIcon) {
    app->instantToggle();  // loops the clip and sends its toast
    ASSERT_EQ(app->mode(), AppMode::Loop);
    ASSERT_TRUE(QTest::qWaitFor([this] { return toast->quickWindow().isExposed(); }, kDeadlineMs));
    const QRect frame = toast->quickWindow().geometry();
    EXPECT_EQ(frame.size(), QSize(240, 32)) << "the view's natural size";
    EXPECT_EQ(frame.y(), int(iconRect.y() + iconRect.height()) + 6);
    EXPECT_TRUE(frame.contains(QPoint(frame.x() + 4, frame.y() + 4)));
    EXPECT_EQ(toasts->current(), ToastEvent::Looping);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !toast->quickWindow().isVisible(); }, 5000))
        << "gone some 2 s later";
}

// The program itself, installed into the install root of a private home.
class TrayProgramTest : public testing::Test {};

TEST_F(TrayProgramTest, SigtermLeavesTheStatePublishedWithoutTheLiveMonitor) {
    VELMORA_REQUIRE_DESKTOP();
    const char* built = std::getenv("VELMORA_BUNDLE");
    ASSERT_NE(built, nullptr) << "VELMORA_BUNDLE is not set";
    const fs::path bundle = test::sandbox() / "home" / "Applications" / "Velmora";
    fs::create_directories(bundle.parent_path());
    fs::copy(built, bundle, fs::copy_options::recursive);
    platform::Defaults::open("com.qelvarn.velmora")->set("didCompleteOnboarding", true);

    const auto tray = startTray();
    ASSERT_TRUE(tray) << "trayer never took the tray";
    Process program({(bundle / "bin" / "velmora").string()});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(test::waitFor([] { return fs::exists(AppGroup::stateFile()); },
                              std::chrono::milliseconds(kDeadlineMs)))
        << "the launch never published";
    EXPECT_FALSE(SharedState::read().appWantsLiveMonitor);

    // The program's icon is the tray's only one: at its right end, under the pointer there.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const bool opened = test::waitFor(
        [&] {
            clickAt(QPointF(screen.width() - 12, 12));
            return test::waitFor([] { return SharedState::read().appWantsLiveMonitor; },
                                 std::chrono::milliseconds(1500));
        },
        std::chrono::milliseconds(kDeadlineMs));
    ASSERT_TRUE(opened) << "a click on the icon never opened the panel";

    EXPECT_EQ(program.stop(), 0) << "SIGTERM ends the program cleanly";
    const SharedState stored = SharedState::read();
    EXPECT_FALSE(stored.appWantsLiveMonitor) << "published at termination";
    EXPECT_EQ(stored.mode, SharedState::Mode::Passthrough);
}

}  // namespace
}  // namespace velmora
