// The shell on a real X server with a real tray: trayer gives the icon its place, xdotool clicks
// like a user. Run under xvfb-run (see tests/CMakeLists.txt); without a display, trayer or
// xdotool the tests skip, and under CI=true they fail.

#include <gtest/gtest.h>

#include <QtGui/qguiapplication_platform.h>
#include <QCursor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <QTest>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

#include "Velmora/app/coordinator/Coordinator.h"
#include "Velmora/core/clips/HoverPreviewModel.h"
#include "Velmora/extension/DetachedDaemon.h"
#include "Velmora/extension/ExtensionInstaller.h"
#include "Velmora/extension/SystemdUnitFile.h"
#include "Velmora/runtime/MainQueue.h"
#include "Velmora/shell/MenuController.h"
#include "Velmora/shell/PanelWindow.h"
#include "Velmora/shell/ToastPresenter.h"
#include "Velmora/shell/ToastWindow.h"
#include "Velmora/shell/TrayStatusItem.h"
#include "Velmora/shell/XInputClickSource.h"
#include "Velmora/ui/look/QmlHost.h"
#include "VelmoraShared/SharedState.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/XdgPaths.h"
#include "tests/Velmora/core/model/AppStateFixture.h"
#include "tests/Velmora/support/PrivateSessionBus.h"
#include "tests/Velmora/support/TestCameraRig.h"
#include "tests/Velmora/support/UnitFileChange.h"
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

// Clicks at `at` until `done` holds. A tray still taking an icon in loses clicks, so a click may
// need another; but a loaded machine takes a while to show what a click opened, and a click
// after too short a wait would close it again, so each click has seconds to take effect.
bool clickUntil(QPointF at, const std::function<bool()>& done) {
    return test::waitFor(
        [&] {
            clickAt(at);
            return test::waitFor(done, std::chrono::seconds(4));
        },
        std::chrono::seconds(20));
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
        startDesktop();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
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
        coordinator = std::make_unique<Coordinator>(*app, mainQueue);
        app->bootstrap();
        auto panelWindow = std::make_unique<PanelWindow>(engine, panelRoot());
        panel = panelWindow.get();
        auto item = std::make_unique<TrayStatusItem>();
        icon = item.get();
        menu = MenuController::create(*app, mainQueue,
                                      MenuController::Parts{
                                          .statusItem = std::move(item),
                                          .panel = std::move(panelWindow),
                                          .clicks = std::make_unique<XInputClickSource>(),
                                          .screens = {},
                                      });
        auto toastWindow = std::make_unique<ToastWindow>(
            engine, QUrl::fromLocalFile(writeQml("ToastView.qml", kToastView).c_str()));
        toast = toastWindow.get();
        toasts = std::make_unique<ToastPresenter>(
            *app, mainQueue, std::move(toastWindow),
            [weak = std::weak_ptr(menu)]() -> std::optional<QRectF> {
                const auto controller = weak.lock();
                return controller ? controller->lastKnownAnchor() : std::nullopt;
            });
        toasts->keepClearOf(menu);
        awaitIcon();
    }
    // The panel's root view.
    virtual QUrl panelRoot() {
        return QUrl::fromLocalFile(writeQml("PanelRoot.qml", kPanelRoot).c_str());
    }
    // The desktop around the shell: here trayer alone, a tray without a window manager.
    virtual void startDesktop() {
        VELMORA_REQUIRE_DESKTOP();
        tray = startTray();
        ASSERT_TRUE(tray) << "trayer never took the tray";
    }
    // Waits until the tray shows the icon, and learns where.
    virtual void awaitIcon() {
        ASSERT_TRUE(QTest::qWaitFor([this] { return icon->screenRect().has_value(); }, kDeadlineMs))
            << "the tray never gave the icon a place";
        iconRect = *icon->screenRect();
    }
    void TearDown() override {
        toasts.reset();
        menu.reset();
        coordinator.reset();
        app.reset();
    }

    // Clicks the icon until the panel opens, then waits for it to show: a tray that has just
    // taken the icon in may still lay itself out, move the icon and lose a click. A click that
    // opened the panel is never followed by another, which would close it again.
    bool openByClick() {
        for (int attempt = 0; attempt < 5; ++attempt) {
            clickIcon();
            if (QTest::qWaitFor([this] { return menu->isOpen(); }, 2000)) {
                return QTest::qWaitFor([this] { return panelShown(); }, kDeadlineMs);
            }
        }
        return false;
    }
    // A click on the icon where the tray shows it now.
    virtual void clickIcon() {
        if (const auto shown = icon->screenRect()) {
            iconRect = *shown;
        }
        clickAt(iconRect.center());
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
    std::unique_ptr<Coordinator> coordinator;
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
    clickIcon();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !menu->isOpen(); }, kDeadlineMs));
    // Whatever else the click might still deliver has arrived by then.
    QTest::qWait(500);
    EXPECT_FALSE(menu->isOpen());
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(opens, 0);
}

TEST_F(TrayShellTest, ATransitionShowsAToastUnderTheIcon) {
    app->cameraSwitch().instantToggle();  // loops the clip and sends its toast
    ASSERT_EQ(app->cameraSwitch().mode(), AppMode::Loop);
    ASSERT_TRUE(QTest::qWaitFor([this] { return toast->quickWindow().isExposed(); }, kDeadlineMs));
    const QRect frame = toast->quickWindow().geometry();
    EXPECT_EQ(frame.size(), QSize(240, 32)) << "the view's natural size";
    EXPECT_EQ(frame.y(), int(iconRect.y() + iconRect.height()) + 6);
    EXPECT_TRUE(frame.contains(QPoint(frame.x() + 4, frame.y() + 4)));
    EXPECT_EQ(toasts->current(), ToastEvent::Looping);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !toast->quickWindow().isVisible(); }, 5000))
        << "gone some 2 s later";
}

// A panel with a button whose tooltip shows while the pointer rests on it.
constexpr const char* kTooltipPanelRoot = R"(import QtQuick
import QtQuick.Controls.Basic
Rectangle {
    readonly property bool tipShown: back.ToolTip.toolTip.visible
    implicitWidth: 400; implicitHeight: 300; color: "#2b3040"
    Button {
        id: back
        x: 20; y: 20; width: 80; height: 30
        text: "Back"
        ToolTip.text: "Back"
        ToolTip.visible: hovered
        ToolTip.delay: 0
    }
}
)";

class TooltipShellTest : public TrayShellTest {
protected:
    QUrl panelRoot() override {
        return QUrl::fromLocalFile(writeQml("PanelRoot.qml", kTooltipPanelRoot).c_str());
    }
};

TEST_F(TooltipShellTest, EscapeWithATooltipShowingClosesThePanel) {
    ASSERT_TRUE(openByClick());
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->quickWindow().isActive(); }, kDeadlineMs));
    const QRect frame = panel->quickWindow().geometry();
    ASSERT_EQ(xdotool({QStringLiteral("mousemove"), QString::number(frame.x() + 60),
                       QString::number(frame.y() + 35)}),
              0);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return panel->root()->property("tipShown").toBool(); }, kDeadlineMs))
        << "the tooltip never showed";
    ASSERT_EQ(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}), 0);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !menu->isOpen(); }, kDeadlineMs))
        << "Escape with the tooltip showing";
}

// A real desktop around the shell: openbox manages the windows and a tint2 bar, reserved out of
// the work area, holds the tray. The test starts both and stops them by pid.
constexpr const char* kTint2Config = R"(rounded = 0
border_width = 0
background_color = #000000 100
border_color = #000000 0

rounded = 0
border_width = 0
background_color = #777777 100
border_color = #777777 0

panel_items = %ITEMS%
panel_position = %POSITION%
panel_size = 100% 30
panel_margin = 0 0
panel_padding = 4 2 4
panel_background_id = 1
panel_layer = top
strut_policy = %STRUT%
wm_menu = 0
taskbar_mode = single_desktop
task_maximum_size = 140 26
task_background_id = 2
task_active_background_id = 2
systray_padding = 2 2 4
systray_icon_size = 22
systray_background_id = 0
)";

// The property's atoms on a window, by name.
QStringList atomNames(xcb_connection_t* c, xcb_window_t window, const char* property) {
    const auto intern = [c](const char* name) {
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(
                c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    };
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, intern(property), XCB_ATOM_ATOM, 0, 64), nullptr),
        &std::free);
    QStringList names;
    if (!reply || reply->format != 32) {
        return names;
    }
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    for (int i = 0; i < count; ++i) {
        const std::unique_ptr<xcb_get_atom_name_reply_t, decltype(&std::free)> name(
            xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atoms[i]), nullptr), &std::free);
        if (name) {
            names << QString::fromLatin1(xcb_get_atom_name_name(name.get()),
                                         xcb_get_atom_name_name_length(name.get()));
        }
    }
    return names;
}

// The window's _NET_WM_STATE as the window manager keeps it.
QStringList netWmState(const QWindow& window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return atomNames(x11->connection(), xcb_window_t(window.winId()), "_NET_WM_STATE");
}

bool windowManagerRuns() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const char* name = "_NET_SUPPORTING_WM_CHECK";
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr),
        &std::free);
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1),
                               nullptr),
        &std::free);
    return reply && xcb_get_property_value_length(reply.get()) == 4;
}

// How a tint2 bar treats the work area.
enum class BarSpace { Reserved, Kept };

// Starts openbox and a tint2 bar at `edge` ("top", "bottom", "left", "right") holding `items` (T:
// the taskbar, S: the tray) into `desktop`, which stops them by pid. The bar reserves its place
// out of the work area, or leaves the work area the whole screen (as an autohiding bar does).
void startOpenboxAndTint2(std::vector<std::unique_ptr<Process>>& desktop, const char* edge,
                          const char* items, BarSpace space = BarSpace::Reserved) {
    VELMORA_REQUIRE_OR_SKIP(std::getenv("DISPLAY") != nullptr && test::onPath("openbox") &&
                                test::onPath("tint2") && test::onPath("xdotool"),
                            "no X display, openbox, tint2 or xdotool",
                            "needs an X display (xvfb-run), openbox, tint2 and xdotool");
    VELMORA_REQUIRE_OR_SKIP(QGuiApplication::platformName() == QStringLiteral("xcb"),
                            "Qt does not run on X11 here", "Qt does not run on X11 here");
    desktop.push_back(
        std::make_unique<Process>(std::vector<std::string>{"openbox", "--sm-disable"}));
    ASSERT_TRUE(QTest::qWaitFor(windowManagerRuns, kDeadlineMs)) << "openbox never ran";
    std::string config = kTint2Config;
    config.replace(config.find("%ITEMS%"), 7, items);
    const std::string side = edge;
    const std::string position = side == "left" || side == "right" ? "center " + side + " vertical"
                                                                   : side + " center horizontal";
    config.replace(config.find("%POSITION%"), 10, position);
    config.replace(config.find("%STRUT%"), 7, space == BarSpace::Reserved ? "follow_size" : "none");
    const fs::path rc = test::sandbox() / "tint2rc";
    std::ofstream(rc) << config;
    desktop.push_back(
        std::make_unique<Process>(std::vector<std::string>{"tint2", "-c", rc.string()}));
    if (space == BarSpace::Kept) {
        ASSERT_TRUE(
            QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, kDeadlineMs))
            << "the bar's tray never came";
        return;
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [] {
            const QScreen* screen = QGuiApplication::primaryScreen();
            const QSize left = screen->geometry().size() - screen->availableGeometry().size();
            return left == QSize(0, 30) || left == QSize(30, 0);
        },
        kDeadlineMs))
        << "the bar never reserved its place";
}

class DesktopTrayTest : public TrayShellTest {
protected:
    void startOpenboxAndTint2(const char* edge, const char* items) {
        velmora::startOpenboxAndTint2(desktop, edge, items);
    }

    // The bar: the band of the screen the work area leaves out.
    static QRect bar() {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QRect all = screen->geometry();
        const QRect work = screen->availableGeometry();
        if (work.top() > all.top()) {
            return {all.left(), all.top(), all.width(), work.top() - all.top()};
        }
        if (work.bottom() < all.bottom()) {
            return {all.left(), work.bottom() + 1, all.width(), all.bottom() - work.bottom()};
        }
        if (work.left() > all.left()) {
            return {all.left(), all.top(), work.left() - all.left(), all.height()};
        }
        return {work.right() + 1, all.top(), all.right() - work.right(), all.height()};
    }

    // What the bar shows besides its own black: the bounding box of the other pixels.
    static std::optional<QRect> drawnInBar() {
        const QRect band = bar();
        const QImage shot = QGuiApplication::primaryScreen()
                                ->grabWindow(0, band.x(), band.y(), band.width(), band.height())
                                .toImage();
        QRect box;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                if (qGray(shot.pixel(x, y)) > 40) {
                    box |= QRect(band.x() + x, band.y() + y, 1, 1);
                }
            }
        }
        return box.isEmpty() ? std::nullopt : std::optional(box);
    }

    // Expects `shown` inside the work area, 6 px from the bar, and by the icon along the bar: its
    // centre no farther than `reach` from the icon's.
    void expectByTheBar(const QRect& shown, int reach) const {
        const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect band = bar();
        EXPECT_TRUE(work.contains(shown)) << "inside the work area";
        if (band.bottom() < work.top()) {
            EXPECT_EQ(shown.top(), work.top() + 6) << "6 px below the bar";
        } else if (band.top() > work.bottom()) {
            EXPECT_EQ(shown.bottom(), work.bottom() - 6) << "6 px above the bar";
        } else if (band.right() < work.left()) {
            EXPECT_EQ(shown.left(), work.left() + 6) << "6 px right of the bar";
        } else {
            EXPECT_EQ(shown.right(), work.right() - 6) << "6 px left of the bar";
        }
        const bool across = band.width() == QGuiApplication::primaryScreen()->geometry().width();
        const QPointF off = QPointF(shown.center()) - iconRect.center();
        EXPECT_LT(std::abs(across ? off.x() : off.y()), reach) << "by the icon";
    }

    // The shell's behaviour on this desktop: a click on the icon opens the panel 6 px from the
    // bar inside the work area, with no taskbar button; Escape, a click elsewhere and a second
    // click on the icon close it; a toast appears by the icon, and moves off the panel when that
    // opens.
    void checkPanelAndToast() {
        const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
        const auto drawnBefore = drawnInBar();

        ASSERT_TRUE(openByClick());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return panel->quickWindow().geometry().size() == QSize(400, 300); },
            kDeadlineMs));
        // The place Qt tells for a window just shown can lag behind the window manager's events;
        // the panel must come to rest by the bar.
        (void)QTest::qWaitFor([&] { return work.contains(panel->quickWindow().geometry()); },
                              kDeadlineMs);
        expectByTheBar(panel->quickWindow().geometry(), 200);
        const QStringList state = netWmState(panel->quickWindow());
        EXPECT_TRUE(state.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")))
            << state.join(' ').toStdString();
        EXPECT_TRUE(state.contains(QStringLiteral("_NET_WM_STATE_SKIP_PAGER")));
        QTest::qWait(300);
        EXPECT_EQ(drawnInBar(), drawnBefore) << "the bar shows no button for the panel";

        ASSERT_TRUE(QTest::qWaitFor([&] { return panel->quickWindow().isActive(); }, kDeadlineMs));
        ASSERT_EQ(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}), 0);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !menu->isOpen(); }, kDeadlineMs)) << "Escape";

        QTest::qWait(500);
        ASSERT_TRUE(openByClick());
        clickAt(QPointF(work.center()));
        ASSERT_TRUE(QTest::qWaitFor([this] { return !menu->isOpen(); }, kDeadlineMs))
            << "a click elsewhere";

        QTest::qWait(500);
        ASSERT_TRUE(openByClick());
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
        clickIcon();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !menu->isOpen(); }, kDeadlineMs))
            << "a second click on the icon";
        QTest::qWait(500);
        EXPECT_FALSE(menu->isOpen()) << "and only once";

        app->cameraSwitch().instantToggle();
        ASSERT_TRUE(
            QTest::qWaitFor([this] { return toast->quickWindow().isExposed(); }, kDeadlineMs));
        expectByTheBar(toast->quickWindow().geometry(), 130);

        toasts->show(ToastEvent::Warming);  // stays until the next toast
        ASSERT_TRUE(openByClick());
        ASSERT_TRUE(
            QTest::qWaitFor([this] { return toast->quickWindow().isExposed(); }, kDeadlineMs));
        const QRect clear = toast->quickWindow().geometry();
        EXPECT_FALSE(clear.intersects(panel->quickWindow().geometry()))
            << "the toast covers no part of the open panel";
        EXPECT_TRUE(work.contains(clear));
    }

    std::vector<std::unique_ptr<Process>> desktop;
};

// An XEmbed tray in a bar at the bottom.
class OpenboxTint2Test : public DesktopTrayTest {
protected:
    // The screen's edge the bar lies at.
    [[nodiscard]] virtual const char* edge() const { return "bottom"; }

    void awaitIcon() override {
        DesktopTrayTest::awaitIcon();
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                const auto drawn = drawnInBar();
                return drawn && drawn->intersects(iconRect.toAlignedRect());
            },
            kDeadlineMs))
            << "the bar never drew the icon";
    }
    void startDesktop() override {
        startOpenboxAndTint2(edge(), "TS");
        if (HasFatalFailure() || IsSkipped()) {
            return;
        }
        ASSERT_TRUE(
            QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, kDeadlineMs));
    }
};

TEST_F(OpenboxTint2Test, TheIconOpensThePanelAboveTheBarAndToastsAppearByIt) {
    EXPECT_GE(iconRect.top(), bar().top()) << "the icon is in the bar";
    checkPanelAndToast();
}

// A panel holding a clip's thumbnail, which previews the clip while the pointer rests on it, with
// the program's own pop-out preview.
constexpr const char* kPopoutPanelRoot = R"(import QtQuick
import Velmora
Rectangle {
    id: root
    property alias preview: hover
    property url movie
    implicitWidth: 400; implicitHeight: 300; color: "#2b3040"
    HoverPreview { id: hover }
    Item {
        id: thumbnail
        objectName: "thumbnail"
        x: 20; y: 20; width: 56; height: 32
        HoverHandler { onHoveredChanged: hover.setHovering(hovered, root.movie) }
    }
    PreviewPopout { preview: hover; owner: thumbnail }
}
)";

// The pop-out under a window manager: openbox places windows of its own accord unless told.
class PopoutDesktopTest : public OpenboxTint2Test {
protected:
    QUrl panelRoot() override {
        prepareQmlEngine(engine);
        return QUrl::fromLocalFile(writeQml("PanelRoot.qml", kPopoutPanelRoot).c_str());
    }
    // The thumbnail's frame on the screen.
    [[nodiscard]] QRect thumbnail() const {
        auto* item = panel->root()->findChild<QQuickItem*>(QStringLiteral("thumbnail"));
        return QRect(item->mapToGlobal(QPointF(0, 0)).toPoint(), item->size().toSize());
    }
    // The pop-out window while it is shown.
    [[nodiscard]] QWindow* shownPopout() const {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (window->transientParent() == &panel->quickWindow() && window->isExposed()) {
                return window;
            }
        }
        return nullptr;
    }
    // The pointer rests on the thumbnail, the preview plays and pops out.
    QWindow* popOut() {
        pointAt(thumbnail().center());
        if (!QTest::qWaitFor([&] { return preview->player() != nullptr; }, kDeadlineMs)) {
            ADD_FAILURE() << "the thumbnail never played";
            return nullptr;
        }
        preview->pop();
        QWindow* shown = nullptr;
        (void)QTest::qWaitFor([&] { return (shown = shownPopout()) != nullptr; }, kDeadlineMs);
        return shown;
    }
    // The pop-out's window stands beside the panel, never over it, inside the work area.
    void expectBesideThePanel(const QRect& frame) const {
        const QRect shown = panel->quickWindow().frameGeometry();
        EXPECT_FALSE(frame.intersects(shown))
            << "over the panel: " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
            << frame.height() << " by the panel at " << shown.x() << "," << shown.y();
        EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(frame))
            << "outside the work area: " << frame.x() << "," << frame.y() << " " << frame.width()
            << "x" << frame.height();
    }
    // The panel opened and its thumbnail previewing the clip.
    void openWithTheClip() {
        ASSERT_TRUE(openByClick());
        preview = panel->root()->property("preview").value<HoverPreviewModel*>();
        ASSERT_NE(preview, nullptr);
        preview->setClock(clock);
        panel->root()->setProperty(
            "movie", QUrl::fromLocalFile(QString::fromStdString(clip.playbackURL().string())));
    }
    // The pointer moved there, no click.
    static void pointAt(QPoint at) {
        ASSERT_EQ(xdotool({QStringLiteral("mousemove"), QString::number(at.x()),
                           QString::number(at.y())}),
                  0);
    }

    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    HoverPreviewModel* preview = nullptr;
};

TEST_F(PopoutDesktopTest, ThePopoutShowsBesideTheThumbnailAndGoesWhenThePointerLeaves) {
    openWithTheClip();
    ASSERT_FALSE(HasFatalFailure());

    QWindow* popout = popOut();
    ASSERT_NE(popout, nullptr) << "the pop-out never showed";
    // The window manager's own idea of where the window goes must not win: beside the thumbnail,
    // level with it, never over it.
    QTest::qWait(500);
    const QRect frame = popout->frameGeometry();
    const QRect thumb = thumbnail();
    EXPECT_FALSE(frame.intersects(thumb))
        << "over the thumbnail at " << frame.x() << "," << frame.y();
    expectBesideThePanel(frame);
    EXPECT_TRUE(frame.right() < thumb.left() || frame.left() > thumb.right());
    EXPECT_LE(frame.top(), thumb.center().y());
    EXPECT_GE(frame.bottom(), thumb.center().y());
    EXPECT_TRUE(popout->isVisible()) << "the pointer rests on the thumbnail: it stays";
    EXPECT_TRUE(preview->enlarged());

    // The pointer leaves the thumbnail, still in the panel: the pop-out and the preview go.
    pointAt(panel->quickWindow().geometry().bottomRight() - QPoint(20, 20));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popout->isVisible(); }, kDeadlineMs));
    EXPECT_EQ(preview->player(), nullptr);
    EXPECT_TRUE(menu->isOpen());

    // Popped out again and the suppression over, a click elsewhere closes the panel and the
    // pop-out with it.
    popout = popOut();
    ASSERT_NE(popout, nullptr);
    clock->advance(HoverPreviewModel::kSuppressFor);
    preview->runDue();
    clickAt(QPointF(200, 200));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !menu->isOpen(); }, kDeadlineMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popout->isVisible(); }, kDeadlineMs));
    EXPECT_FALSE(preview->enlarged());
    EXPECT_EQ(preview->player(), nullptr);
}

// On a 1024 x 600 screen under a bar at the top the pop-out stands beside the panel, on the
// screen.
class PopoutShortScreenTest : public PopoutDesktopTest {
protected:
    [[nodiscard]] const char* edge() const override { return "top"; }
};

TEST_F(PopoutShortScreenTest, ThePopoutStandsBesideThePanelOnTheScreen) {
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().size(), QSize(1024, 600))
        << "runs on a 1024 x 600 screen";
    openWithTheClip();
    ASSERT_FALSE(HasFatalFailure());
    QWindow* popout = popOut();
    ASSERT_NE(popout, nullptr) << "the pop-out never showed";
    QTest::qWait(500);
    expectBesideThePanel(popout->frameGeometry());
}

// The bar at the left edge, and at the right: the panel and the toast open beside it, by the icon.
class OpenboxTint2LeftTest : public OpenboxTint2Test {
protected:
    [[nodiscard]] const char* edge() const override { return "left"; }
};

class OpenboxTint2RightTest : public OpenboxTint2Test {
protected:
    [[nodiscard]] const char* edge() const override { return "right"; }
};

TEST_F(OpenboxTint2LeftTest, TheIconOpensThePanelBesideTheBarAndToastsAppearByIt) {
    EXPECT_LE(iconRect.right(), bar().right()) << "the icon is in the bar";
    checkPanelAndToast();
}

TEST_F(OpenboxTint2RightTest, TheIconOpensThePanelBesideTheBarAndToastsAppearByIt) {
    EXPECT_GE(iconRect.left(), bar().left()) << "the icon is in the bar";
    checkPanelAndToast();
}

// A StatusNotifierItem host, as a desktop's panel runs one: it watches the items that register
// and, when one is clicked, asks it to activate at the pointer. It gives no icon's position. It
// answers on a thread of its own, since Qt asks it with blocking calls from the main thread.
class StatusNotifierHost final : public QDBusVirtualObject {
public:
    [[nodiscard]] QStringList items() const {
        const QMutexLocker lock(&mutex_);
        return items_;
    }

    // Qt reads the watcher's properties through an interface it learns by introspection.
    QString introspect(const QString&) const override {
        return QStringLiteral(
            "<interface name=\"org.kde.StatusNotifierWatcher\">"
            "<method name=\"RegisterStatusNotifierItem\">"
            "<arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
            "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
            "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
            "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
            "</interface>");
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() == QLatin1String("RegisterStatusNotifierItem")) {
            const QString item = message.arguments().value(0).toString();
            const QMutexLocker lock(&mutex_);
            items_ << (item.startsWith('/') ? message.service() : item);
            connection.send(message.createReply());
            return true;
        }
        if (message.member() == QLatin1String("Get")) {
            const QString property = message.arguments().value(1).toString();
            QVariant value;
            if (property == QLatin1String("IsStatusNotifierHostRegistered")) {
                value = true;
            } else if (property == QLatin1String("ProtocolVersion")) {
                value = 0;
            } else {
                value = items();
            }
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
            return true;
        }
        return false;
    }

private:
    mutable QMutex mutex_;
    QStringList items_;
};

// A bar at the top whose tray takes StatusNotifierItems (the host on the test's own session
// bus; see tests/CMakeLists.txt): the tray tells no icon position.
class StatusNotifierTrayTest : public DesktopTrayTest {
protected:
    void startDesktop() override {
        VELMORA_REQUIRE_OR_SKIP(std::getenv("VELMORA_PRIVATE_SESSION_BUS") != nullptr,
                                "not on a session bus of its own",
                                "must run on a session bus of its own (dbus-run-session)");
        startOpenboxAndTint2("top", "T");
        if (HasFatalFailure() || IsSkipped()) {
            return;
        }
        hostThread.start();
        host.moveToThread(&hostThread);
        hostBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("host")));
        ASSERT_TRUE(
            hostBus->registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), &host));
        ASSERT_TRUE(hostBus->registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    }
    // The host draws the icon at the right end of the bar.
    void awaitIcon() override {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !host.items().isEmpty(); }, kDeadlineMs))
            << "the icon never registered with the host";
        EXPECT_FALSE(icon->screenRect().has_value()) << "the tray tells no position";
        const QRect band = bar();
        iconRect = QRectF(band.right() - 40, band.top() + 4, 22, 22);
    }
    // As a host does, which hears of the click from the X server: the pointer is on the icon by
    // the time the item is activated (xdotool's requests may still wait in the server's queue
    // when it has exited).
    void clickIcon() override {
        TrayShellTest::clickIcon();
        const QPoint at(int(iconRect.center().x()), int(iconRect.center().y()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QCursor::pos() == at; }, kDeadlineMs))
            << "the pointer never reached the icon";
        QDBusMessage activate = QDBusMessage::createMethodCall(
            host.items().first(), QStringLiteral("/StatusNotifierItem"),
            QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
        activate << int(iconRect.center().x()) << int(iconRect.center().y());
        hostBus->send(activate);
    }
    void TearDown() override {
        DesktopTrayTest::TearDown();
        if (hostBus) {
            hostBus->unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
            QDBusConnection::disconnectFromBus(QStringLiteral("host"));
        }
        hostThread.quit();
        hostThread.wait();
    }

    QThread hostThread;
    StatusNotifierHost host;
    std::unique_ptr<QDBusConnection> hostBus;
};

TEST_F(StatusNotifierTrayTest, TheIconOpensThePanelBelowTheBarAndToastsAppearByIt) {
    checkPanelAndToast();
}

// The program itself, installed into the install root of a private home.
class TrayProgramTest : public testing::Test {};

// A user systemd manager on a private bus that runs what the camera daemon's unit names: started
// on RestartUnit, stopped on StopUnit, linked and unlinked by Enable- and DisableUnitFiles. Main
// thread: QtDBus delivers each call to the thread the object lives on.
class RunningSystemdManager : public QDBusVirtualObject {
public:
    explicit RunningSystemdManager(fs::path configHome) : configHome_(std::move(configHome)) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString unit = QStringLiteral("com.qelvarn.velmora.cameraext.service");
        const fs::path unitFile = configHome_ / "systemd/user" / unit.toStdString();
        const fs::path link =
            configHome_ / "systemd/user/default.target.wants" / unit.toStdString();
        calls << message.member();
        QList<QVariant> reply;
        const QList<UnitFileChange> changes;
        std::error_code ec;
        if (message.member() == "GetUnitFileState") {
            reply << QStringLiteral("enabled");
        } else if (message.member() == "EnableUnitFiles") {
            fs::create_directories(link.parent_path(), ec);
            fs::remove(link, ec);
            fs::create_symlink(unitFile, link, ec);
            reply << true << QVariant::fromValue(changes);
        } else if (message.member() == "DisableUnitFiles") {
            fs::remove(link, ec);
            reply << QVariant::fromValue(changes);
        } else if (message.member() == "RestartUnit") {
            daemon.reset();
            const auto text = platform::Files::readFile(unitFile);
            if (const auto executable = SystemdUnitFile::executable(text.bytes)) {
                daemon = std::make_unique<Process>(std::vector<std::string>{executable->string()},
                                                   Process::Ending::Stop);
            }
            reply << QVariant::fromValue(QDBusObjectPath("/org/freedesktop/systemd1/job/1"));
        } else if (message.member() == "StopUnit") {
            daemon.reset();
            reply << QVariant::fromValue(QDBusObjectPath("/org/freedesktop/systemd1/job/2"));
        }
        connection.send(message.createReply(reply));
        return true;
    }

    QStringList calls;
    std::unique_ptr<Process> daemon;

private:
    fs::path configHome_;
};

// The geometries of the visible windows named exactly `name`.
std::vector<QRect> windowsNamed(const QString& name) {
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                  QStringLiteral("--name"), QStringLiteral("^%1$").arg(name)});
    std::vector<QRect> found;
    if (!search.waitForFinished(kDeadlineMs)) {
        return found;
    }
    for (const QString& id : QString::fromUtf8(search.readAllStandardOutput()).split('\n')) {
        if (id.isEmpty()) {
            continue;
        }
        QProcess geometry;
        geometry.start(QStringLiteral("xdotool"),
                       {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
        geometry.waitForFinished(kDeadlineMs);
        QMap<QString, int> values;
        for (const QString& line :
             QString::fromUtf8(geometry.readAllStandardOutput()).split('\n')) {
            const auto parts = line.split('=');
            if (parts.size() == 2) {
                values[parts[0]] = parts[1].toInt();
            }
        }
        found.emplace_back(values[QStringLiteral("X")], values[QStringLiteral("Y")],
                           values[QStringLiteral("WIDTH")], values[QStringLiteral("HEIGHT")]);
    }
    return found;
}

// The panel window: the program's only one 400 points wide.
std::optional<QRect> panelWindow() {
    for (const QRect& window : windowsNamed(QStringLiteral("Velmora"))) {
        if (window.width() == 400) {
            return window;
        }
    }
    return std::nullopt;
}

// Clicks at a point of the panel window.
bool clickInPanel(QPointF at) {
    const auto panel = panelWindow();
    if (panel) {
        clickAt(panel->topLeft() + at);
    }
    return panel.has_value();
}

// The bundle of the build, copied to `where` below the test's home.
fs::path copyBundle(const fs::path& where) {
    const char* built = std::getenv("VELMORA_BUNDLE");
    EXPECT_NE(built, nullptr) << "VELMORA_BUNDLE is not set";
    const fs::path bundle = test::sandbox() / "home" / where / "Velmora";
    fs::create_directories(bundle.parent_path());
    if (built != nullptr) {
        fs::copy(built, bundle, fs::copy_options::recursive);
    }
    return bundle;
}

// The program's build, installed into the install root of the test's home.
fs::path installProgram() {
    const char* built = std::getenv("VELMORA_BUNDLE");
    if (built == nullptr) {
        ADD_FAILURE() << "VELMORA_BUNDLE is not set";
        return {};
    }
    const fs::path bundle = test::sandbox() / "home" / "Applications" / "Velmora";
    fs::create_directories(bundle.parent_path());
    fs::copy(built, bundle, fs::copy_options::recursive);
    return bundle;
}

// The first start opens the panel on the welcome by itself: past it and the camera step to the
// install step, whose button is pressed. The footer's button sits 32 points in from the panel's
// bottom right corner, the install button under the card's text.
constexpr QPointF kFooterButton(400 - 32 - 65, 620 - 32 - 19);
constexpr QPointF kInstallButton(200, 363);

void pressInstallOnTheFirstRun() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return clickInPanel(kFooterButton); }, kDeadlineMs))
        << "the panel never opened";
    QTest::qWait(400);
    ASSERT_TRUE(clickInPanel(kFooterButton));  // past the camera step
    QTest::qWait(400);
    ASSERT_TRUE(clickInPanel(kInstallButton));
}

// Installed: the flow moves on to the last step by itself, where "Get started" ends it.
bool finishTheFirstRun() {
    const auto completed = [] {
        return platform::Defaults::open("com.qelvarn.velmora")->boolValue("didCompleteOnboarding");
    };
    for (int press = 0; press < 5 && !completed(); ++press) {
        QTest::qWait(2500);
        if (!clickInPanel(kFooterButton)) {
            return false;
        }
        (void)QTest::qWaitFor(completed, 1000);
    }
    return completed();
}

TEST_F(TrayProgramTest, TheFirstRunInstallsTheCameraDaemonByClicksAndEndsOnHome) {
    VELMORA_REQUIRE_DESKTOP();
    VELMORA_REQUIRE_OR_SKIP(test::pipeWireReachable(), "no PipeWire answers",
                            "needs PipeWire (scripts/with-pipewire.sh)");
    const fs::path bundle = installProgram();
    ASSERT_FALSE(bundle.empty());

    qDBusRegisterMetaType<UnitFileChange>();
    qDBusRegisterMetaType<QList<UnitFileChange>>();
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.started());
    const fs::path configHome = platform::XdgPaths::configHome();
    RunningSystemdManager manager(configHome);
    auto connection = QDBusConnection::connectToBus(bus.address(), QStringLiteral("fake-systemd"));
    ASSERT_TRUE(
        connection.registerVirtualObject(QStringLiteral("/org/freedesktop/systemd1"), &manager));
    ASSERT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.systemd1")));
    // The program's session bus is the private one: its systemd manager is the stand-in.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8().constData(), 1);

    const auto tray = startTray();
    ASSERT_TRUE(tray) << "trayer never took the tray";
    auto program = std::make_unique<Process>(
        std::vector<std::string>{(bundle / "bin" / "velmora").string()}, Process::Ending::Stop);
    ASSERT_TRUE(program->started());

    pressInstallOnTheFirstRun();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(QTest::qWaitFor([&] { return manager.daemon != nullptr; }, kDeadlineMs))
        << "Install never reached the manager: " << manager.calls.join(", ").toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return test::graphHasNode(ExtensionInstaller::kVirtualCameraUniqueID); }, 20000))
        << "the camera was never published";
    EXPECT_TRUE(finishTheFirstRun()) << "the flow never ended";
    EXPECT_TRUE(fs::exists(configHome / "systemd/user/com.qelvarn.velmora.cameraext.service"));
    EXPECT_EQ(program->stop(), 0);
    connection.unregisterObject(QStringLiteral("/org/freedesktop/systemd1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-systemd"));
}

// Ends the camera daemon that the program started on its own, by the record the program keeps,
// when the test ends: after the program, which would start it again.
class DetachedDaemonCleanup {
public:
    DetachedDaemonCleanup() = default;
    ~DetachedDaemonCleanup() {
        if (!daemon_.stop()) {
            ADD_FAILURE() << "the camera daemon did not stop";
        }
    }
    DetachedDaemonCleanup(const DetachedDaemonCleanup&) = delete;
    DetachedDaemonCleanup& operator=(const DetachedDaemonCleanup&) = delete;

    [[nodiscard]] std::optional<pid_t> running() const { return daemon_.running(); }

private:
    DetachedDaemon daemon_{platform::XdgPaths::stateHome() / "velmora" / "cameraext.pid"};
};

// Where no user manager runs, Debian's session bus still offers to start one, with a command that
// exits 1. The program then runs the camera daemon itself, and keeps it running: killed while the
// panel is closed, it is back in moments for the client that watches the camera.
TEST_F(TrayProgramTest, WithoutAManagerTheProgramRunsTheDaemonItselfAndKeepsItRunning) {
    VELMORA_REQUIRE_DESKTOP();
    VELMORA_REQUIRE_OR_SKIP(test::pipeWireReachable(), "no PipeWire answers",
                            "needs PipeWire (scripts/with-pipewire.sh)");
    VELMORA_REQUIRE_GST_LAUNCH();
    const fs::path bundle = installProgram();
    ASSERT_FALSE(bundle.empty());
    test::PrivateSessionBus bus({test::PrivateSessionBus::failingSystemdManager()});
    ASSERT_TRUE(bus.started());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8().constData(), 1);

    const auto tray = startTray();
    ASSERT_TRUE(tray) << "trayer never took the tray";
    const DetachedDaemonCleanup daemon;
    auto program = std::make_unique<Process>(
        std::vector<std::string>{(bundle / "bin" / "velmora").string()}, Process::Ending::Stop);
    ASSERT_TRUE(program->started());

    pressInstallOnTheFirstRun();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return test::graphHasNode(ExtensionInstaller::kVirtualCameraUniqueID); }, 20000))
        << "the camera was never published";
    const auto first = daemon.running();
    ASSERT_TRUE(first) << "no daemon of the program's own runs";
    EXPECT_NE(::getsid(*first), ::getsid(program->pid())) << "detached from the program";
    ASSERT_TRUE(finishTheFirstRun()) << "the flow never ended";

    // The panel closed by a click elsewhere; a meeting program reads the camera.
    clickAt(QPointF(200, 600));
    ASSERT_TRUE(test::waitFor([] { return !SharedState::read().appWantsLiveMonitor; },
                              std::chrono::milliseconds(kDeadlineMs)))
        << "the panel never closed";
    test::GstClient client(test::sandbox() / "client.fifo");
    ASSERT_TRUE(client.started());
    ASSERT_TRUE(
        test::waitFor([&] { return client.count() > 0; }, std::chrono::milliseconds(kDeadlineMs)))
        << "the client never received the camera";

    ::kill(*first, SIGKILL);
    ASSERT_TRUE(test::waitFor(
        [&] { return !test::graphHasNode(ExtensionInstaller::kVirtualCameraUniqueID); },
        std::chrono::milliseconds(kDeadlineMs)));
    const auto back = [&] {
        const auto now = daemon.running();
        return now && *now != *first &&
               test::graphHasNode(ExtensionInstaller::kVirtualCameraUniqueID);
    };
    EXPECT_TRUE(test::waitFor(back, std::chrono::seconds(5)))
        << "the camera was not back within 5 s of the daemon's end";
    EXPECT_TRUE(client.running()) << "the watching client ended with the daemon";
    // WirePlumber does not link a stream whose camera went away to the one that came back
    // under its name: a meeting program opens the camera again, and sees it.
    test::GstClient again(test::sandbox() / "again.fifo");
    ASSERT_TRUE(again.started());
    EXPECT_TRUE(
        test::waitFor([&] { return again.count() > 30; }, std::chrono::milliseconds(kDeadlineMs)))
        << "the camera that came back sends no pictures";
    EXPECT_EQ(program->stop(), 0);
}

// Clicks the program's tray icon, the tray's only one at its right end, until the panel is open
// (the launch publishes its state with the live monitor once the panel shows).
bool openPanelFromTheIcon() {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    return clickUntil(QPointF(screen.width() - 12, 12),
                      [] { return SharedState::read().appWantsLiveMonitor; });
}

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

    ASSERT_TRUE(openPanelFromTheIcon()) << "a click on the icon never opened the panel";

    EXPECT_EQ(program.stop(), 0) << "SIGTERM ends the program cleanly";
    const SharedState stored = SharedState::read();
    EXPECT_FALSE(stored.appWantsLiveMonitor) << "published at termination";
    EXPECT_EQ(stored.mode, SharedState::Mode::Passthrough);
}

bool endsWithin(Process& program, std::chrono::milliseconds deadline, int* status) {
    return test::waitFor([&] { return program.exited(status); }, deadline);
}

TEST_F(TrayProgramTest, ASecondStartOpensTheRunningProgramsPanelAndEnds) {
    VELMORA_REQUIRE_DESKTOP();
    const fs::path bundle = copyBundle("Applications");
    platform::Defaults::open("com.qelvarn.velmora")->set("didCompleteOnboarding", true);
    const auto tray = startTray();
    ASSERT_TRUE(tray) << "trayer never took the tray";
    Process running({(bundle / "bin" / "velmora").string()}, Process::Ending::Stop);
    ASSERT_TRUE(test::waitFor([] { return fs::exists(AppGroup::stateFile()); },
                              std::chrono::milliseconds(kDeadlineMs)))
        << "the launch never published";
    ASSERT_FALSE(SharedState::read().appWantsLiveMonitor);

    Process second({(bundle / "bin" / "velmora").string()});
    int status = -1;
    ASSERT_TRUE(endsWithin(second, std::chrono::milliseconds(kDeadlineMs), &status))
        << "the second start keeps running";
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(test::waitFor([] { return SharedState::read().appWantsLiveMonitor; },
                              std::chrono::milliseconds(kDeadlineMs)))
        << "the running program's panel never opened";
    EXPECT_TRUE(running.running());
    EXPECT_EQ(running.stop(), 0);
}

TEST_F(TrayProgramTest, QuitOnTheHomeScreenEndsTheProgram) {
    VELMORA_REQUIRE_DESKTOP();
    const fs::path bundle = copyBundle("Applications");
    platform::Defaults::open("com.qelvarn.velmora")->set("didCompleteOnboarding", true);
    const auto tray = startTray();
    ASSERT_TRUE(tray) << "trayer never took the tray";
    Process program({(bundle / "bin" / "velmora").string()});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(openPanelFromTheIcon()) << "a click on the icon never opened the panel";
    std::optional<QRect> panel;
    ASSERT_TRUE(test::waitFor([&] { return (panel = panelWindow()).has_value(); },
                              std::chrono::milliseconds(kDeadlineMs)));

    // The power button closes the footer's row: 16 points in from the right, in a footer 42
    // points high at the panel's bottom.
    clickInPanel(QPointF(panel->width() - 16 - 11, panel->height() - 21));
    int status = -1;
    ASSERT_TRUE(endsWithin(program, std::chrono::milliseconds(kDeadlineMs), &status))
        << "Quit did not end the program";
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(SharedState::read().appWantsLiveMonitor) << "published at termination";
}

// The launch's alert runs a loop of its own; a quit signal ends it, and the program, at once.
TEST_F(TrayProgramTest, SigtermEndsTheProgramWhileTheMoveOfferShows) {
    VELMORA_REQUIRE_DESKTOP();
    const fs::path bundle = copyBundle("Downloads");
    Process program({(bundle / "bin" / "velmora").string()});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(test::waitFor([] { return !windowsNamed(QStringLiteral("Velmora")).empty(); },
                              std::chrono::milliseconds(kDeadlineMs)))
        << "the offer to move never showed";
    ::kill(program.pid(), SIGTERM);
    int status = -1;
    ASSERT_TRUE(endsWithin(program, std::chrono::milliseconds(2000), &status))
        << "SIGTERM did not end the program while the alert showed";
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(fs::exists(AppGroup::stateFile())) << "the launch stopped at the alert";
}

// On a 1024 x 600 screen with the bar at the bottom the panel is shorter than its 620 points, so
// that it stays inside the work area: home's footer, with Settings and Quit, can be clicked.
TEST_F(TrayProgramTest, OnAShortScreenHomesSettingsAndQuitCanBeClicked) {
    VELMORA_REQUIRE_DESKTOP();
    std::vector<std::unique_ptr<Process>> desktop;
    startOpenboxAndTint2(desktop, "bottom", "TS");
    if (HasFatalFailure() || IsSkipped()) {
        return;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_EQ(screen->geometry().size(), QSize(1024, 600)) << "runs on a 1024 x 600 screen";
    const QRect work = screen->availableGeometry();
    const fs::path bundle = copyBundle("Applications");
    platform::Defaults::open("com.qelvarn.velmora")->set("didCompleteOnboarding", true);
    Process program({(bundle / "bin" / "velmora").string()});
    ASSERT_TRUE(program.started());

    // The program's icon is the tray's only one, at the bar's right end.
    const QPointF icon(work.right() - 16, work.bottom() + 16);
    ASSERT_TRUE(clickUntil(icon, [] { return panelWindow().has_value(); }))
        << "a click on the icon never opened the panel";
    std::optional<QRect> panel;
    // Its final size and place, once the content has settled.
    QTest::qWait(500);
    ASSERT_TRUE((panel = panelWindow()).has_value());
    EXPECT_TRUE(work.contains(*panel)) << "the panel lies inside the work area";
    EXPECT_EQ(panel->bottom(), work.bottom() - 6) << "6 px above the bar";

    // Settings, left of the power button in the footer's row, changes the panel's picture.
    const QRect footer(panel->left(), panel->bottom() - 41, panel->width(), 42);
    const QImage before =
        screen->grabWindow(0, footer.x(), footer.y(), footer.width(), footer.height()).toImage();
    clickInPanel(QPointF(panel->width() - 16 - 22 - 6 - 11, panel->height() - 21));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return screen->grabWindow(0, footer.x(), footer.y(), footer.width(), footer.height())
                       .toImage() != before;
        },
        kDeadlineMs))
        << "Settings did not open";
    ASSERT_EQ(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}), 0);
    ASSERT_TRUE(test::waitFor([] { return !panelWindow().has_value(); },
                              std::chrono::milliseconds(kDeadlineMs)));

    // Opened again on home: the power button ends the program.
    ASSERT_TRUE(clickUntil(icon, [] { return panelWindow().has_value(); }));
    QTest::qWait(500);
    clickInPanel(QPointF(panel->width() - 16 - 11, panel->height() - 21));
    int status = -1;
    ASSERT_TRUE(endsWithin(program, std::chrono::milliseconds(kDeadlineMs), &status))
        << "Quit did not end the program";
    EXPECT_EQ(status, 0);
}

// The visible windows named "Velmora toast": the program's toast while it shows.
std::vector<QRect> toastWindows() {
    return windowsNamed(QStringLiteral("Velmora toast"));
}

// On a 1024 x 600 screen under a bar at the top that keeps the work area whole, the panel, as
// tall as the room under the icon allows, leaves the icon clear: a click on it closes the panel.
// A switch confirmed in the studio closes the panel and shows its toast under the icon.
TEST_F(TrayProgramTest, OnAShortScreenThePanelLeavesItsIconClearAndAStudioSwitchToastsByIt) {
    VELMORA_REQUIRE_DESKTOP();
    std::vector<std::unique_ptr<Process>> desktop;
    startOpenboxAndTint2(desktop, "top", "TS", BarSpace::Kept);
    if (HasFatalFailure() || IsSkipped()) {
        return;
    }
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_EQ(screen.size(), QSize(1024, 600)) << "runs on a 1024 x 600 screen";
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), screen)
        << "the bar keeps the work area whole";
    const fs::path bundle = copyBundle("Applications");
    platform::Defaults::open("com.qelvarn.velmora")->set("didCompleteOnboarding", true);
    (void)apptest::storeLoopClip("clip-a", 2.0);
    Process program({(bundle / "bin" / "velmora").string()});
    ASSERT_TRUE(program.started());

    // The program's icon is the tray's only one, at the right end of the 30 px bar.
    const QPointF icon(screen.right() - 16, 15);
    ASSERT_TRUE(clickUntil(icon, [] { return panelWindow().has_value(); }))
        << "a click on the icon never opened the panel";
    QTest::qWait(500);  // its final size and place, once the content has settled
    std::optional<QRect> panel = panelWindow();
    ASSERT_TRUE(panel.has_value());
    EXPECT_GE(panel->top(), 30) << "the panel covers the bar that holds its icon";
    EXPECT_LE(panel->bottom(), screen.bottom() - 8);
    clickAt(icon);
    ASSERT_TRUE(test::waitFor([] { return !panelWindow().has_value(); },
                              std::chrono::milliseconds(kDeadlineMs)))
        << "a click on the icon did not close the panel";

    // The align shortcut opens the studio on the clip; Return confirms the loop.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
    ASSERT_EQ(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+a")}), 0);
    ASSERT_TRUE(test::waitFor([] { return panelWindow().has_value(); },
                              std::chrono::milliseconds(kDeadlineMs)))
        << "the shortcut never opened the studio";
    QTest::qWait(500);
    ASSERT_EQ(xdotool({QStringLiteral("key"), QStringLiteral("Return")}), 0);
    std::vector<QRect> toast;
    ASSERT_TRUE(test::waitFor([&] { return !(toast = toastWindows()).empty(); },
                              std::chrono::milliseconds(kDeadlineMs)))
        << "no toast after Return in the studio";
    EXPECT_FALSE(panelWindow().has_value()) << "the switch closes the panel";
    EXPECT_EQ(toast.front().right(), screen.right() - 8)
        << "under the icon, 8 px from the edge, not beside the panel that was open";
    EXPECT_GE(toast.front().top(), 30) << "below the bar";
    EXPECT_LT(toast.front().top(), 60) << "by the icon";
    EXPECT_TRUE(program.running());
    EXPECT_EQ(program.stop(), 0);
}

// xfconf's settings for one xfce4-panel bar at the bottom holding the tray.
constexpr const char* kXfcePanelConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=8;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="30"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
)";

constexpr const char* kXfconfd = "/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd";

// The items registered with the StatusNotifierWatcher on the bus.
QStringList registeredItems(QDBusConnection& bus) {
    QDBusMessage get = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierWatcher")
        << QStringLiteral("RegisteredStatusNotifierItems");
    const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        return {};
    }
    return reply.arguments().value(0).value<QDBusVariant>().variant().toStringList();
}

// At login with "Launch at login" the program starts a moment before the desktop's bar: on XFCE,
// xfce4-panel takes the XEmbed tray first and puts its StatusNotifierWatcher on the bus a moment
// later. The program waits for the tray, opens no panel, and registers a StatusNotifierItem.
TEST_F(TrayProgramTest, StartedJustBeforeXfcesPanelItOpensNothingAndRegistersAStatusNotifierItem) {
    VELMORA_REQUIRE_OR_SKIP(std::getenv("DISPLAY") != nullptr && test::onPath("xfwm4") &&
                                test::onPath("xfce4-panel") && fs::exists(kXfconfd) &&
                                test::onPath("xdotool"),
                            "no X display, xfwm4, xfce4-panel, xfconfd or xdotool",
                            "needs an X display (xvfb-run), xfwm4, xfce4-panel and xdotool");
    VELMORA_REQUIRE_OR_SKIP(QGuiApplication::platformName() == QStringLiteral("xcb"),
                            "Qt does not run on X11 here", "Qt does not run on X11 here");
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.started());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8().constData(), 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    const fs::path channels = platform::XdgPaths::configHome() / "xfce4/xfconf/xfce-perchannel-xml";
    fs::create_directories(channels);
    std::ofstream(channels / "xfce4-panel.xml") << kXfcePanelConfig;
    Process xfconf({kXfconfd});
    Process windowManager({"xfwm4", "--compositor=off"});
    ASSERT_TRUE(QTest::qWaitFor(windowManagerRuns, kDeadlineMs)) << "xfwm4 never ran";

    const fs::path bundle = copyBundle("Applications");
    platform::Defaults::open("com.qelvarn.velmora")->set("didCompleteOnboarding", true);
    Process program({(bundle / "bin" / "velmora").string()}, Process::Ending::Stop);
    ASSERT_TRUE(program.started());
    QTest::qWait(1000);
    Process panelBar({"xfce4-panel"});

    auto watcherBus = QDBusConnection::connectToBus(bus.address(), QStringLiteral("watcher"));
    EXPECT_TRUE(test::waitFor([&] { return !registeredItems(watcherBus).isEmpty(); },
                              std::chrono::seconds(20)))
        << "no StatusNotifierItem registered with xfce4-panel's watcher";
    // Past the program's wait for a tray, no panel has opened by itself.
    QTest::qWait(int(std::chrono::milliseconds(MenuController::kTrayWait).count()));
    EXPECT_FALSE(panelWindow().has_value()) << "a panel opened by itself";
    EXPECT_FALSE(SharedState::read().appWantsLiveMonitor);
    EXPECT_EQ(program.stop(), 0);
    QDBusConnection::disconnectFromBus(QStringLiteral("watcher"));
}

// Without a tray the panel opens once at launch, in the screen's top right corner, when no tray
// has come within the wait; the icon shows once a tray starts.
TEST_F(TrayProgramTest, WithoutATrayThePanelOpensInTheCornerAndTheIconComesWithATray) {
    VELMORA_REQUIRE_DESKTOP();
    const fs::path bundle = copyBundle("Applications");
    platform::Defaults::open("com.qelvarn.velmora")->set("didCompleteOnboarding", true);
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    Process program({(bundle / "bin" / "velmora").string()}, Process::Ending::Stop);
    ASSERT_TRUE(program.started());
    EXPECT_TRUE(test::waitFor([] { return SharedState::read().appWantsLiveMonitor; },
                              std::chrono::milliseconds(kDeadlineMs)))
        << "the panel never opened";
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_TRUE(test::waitFor(
        [&] {
            const auto panel = panelWindow();
            return panel && panel->right() > screen.width() - 40 && panel->top() < 40;
        },
        std::chrono::milliseconds(kDeadlineMs)))
        << "the panel is not in the top right corner";

    // The icon comes with a tray, once a StatusNotifierItem host that may come with it has had
    // its time: a click there then closes the panel, and one on the icon opens it.
    const auto tray = startTray();
    ASSERT_TRUE(tray) << "trayer never took the tray";
    EXPECT_TRUE(clickUntil(QPointF(screen.width() - 12, 12), [] {
        return !SharedState::read().appWantsLiveMonitor;
    })) << "the icon never came to the tray";
    EXPECT_TRUE(openPanelFromTheIcon()) << "the icon never came to the tray";
    EXPECT_EQ(program.stop(), 0);
}

}  // namespace
}  // namespace velmora
