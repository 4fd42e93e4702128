// Scenes of the screenshot program: home, the record screen and the studio, as the panel shows
// them.

#include <QPainter>

#include <algorithm>
#include <fstream>
#include <utility>

#include "Velmora/ui/PreviewSettings.h"
#include "Velmora/ui/clips/ForcePressArea.h"
#include "VelmoraShared/AppGroup.h"
#include "VelmoraShared/ExtHeartbeat.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/media/TestClip.h"
#include "tools/screenshots/Screenshots.h"

namespace velmora::test {
namespace {

// The panel's routes with the names their pictures take.
constexpr std::pair<MenuRoute, const char*> kRoutes[] = {
    {MenuRoute::Home, "home"},         {MenuRoute::Record, "record"},
    {MenuRoute::Studio, "studio"},     {MenuRoute::Library, "library"},
    {MenuRoute::Settings, "settings"}, {MenuRoute::Onboarding, "onboarding"}};

TEST_F(Screenshots, PanelOnEachRoute) {
    QQuickItem* panel = loadUrl(QString::fromLatin1(kPanelRootUrl));
    for (const auto& [appearance, suffix] : kAppearances) {
        palette()->setAppearance(appearance);
        for (const auto& [route, name] : kRoutes) {
            state->panel().setRoute(route);
            shoot(panel,
                  QStringLiteral("panel-%1%2").arg(QLatin1String(name), QLatin1String(suffix)));
        }
    }
}

// The panel on a 1024 x 600 screen with a 30 px bar at the bottom: as tall as the work area
// allows (6 px from the bar, 8 px from the top); and, on home, with the line shown while the
// desktop has no tray.
TEST_F(Screenshots, PanelOnAShortScreen) {
    constexpr int kRoom = 600 - 30 - 6 - 8;
    QQuickItem* panel = loadUrl(QString::fromLatin1(kPanelRootUrl));
    for (const auto& [appearance, suffix] : kAppearances) {
        palette()->setAppearance(appearance);
        for (const auto& [route, name] : kRoutes) {
            state->panel().setRoute(route);
            settle();
            shoot(
                panel,
                QStringLiteral("panel-short-%1%2").arg(QLatin1String(name), QLatin1String(suffix)),
                QSize(400, std::min(kRoom, qRound(panel->implicitHeight()))));
        }
        state->panel().setRoute(MenuRoute::Home);
        panel->setProperty("trayMissing", true);
        shoot(panel, QStringLiteral("panel-short-no-tray%1").arg(QLatin1String(suffix)),
              QSize(400, kRoom));
        panel->setProperty("trayMissing", false);
    }
}

TEST_F(Screenshots, HomeRecordAndStudio) {
    for (const char* id : {"CLIP-1", "CLIP-2", "CLIP-3"}) {
        ClipMetadata clip = uitest::clipRecord(id, 1'700'000'000 + (id[5] - '0') * 60);
        clip.name = std::string("Desk take ") + id[5];
        clips->save(clip);
    }
    writeThumbnails(clips->clips);
    state->bootstrap();
    state->panel().setMenuOpen(true);
    state->publish();
    settleAll();
    const auto picture = cameraPicture();
    auto feedCamera = [&] {
        for (int i = 0; i < 12 && !state->cameraSource().feedIsClean(); ++i) {
            const auto session = sourceCameras->session();
            ASSERT_TRUE(session && session->pushFrame(platform::ImageView::of(*picture)));
            settleAll();
        }
    };
    feedCamera();
    QQuickItem* panel = loadUrl(QString::fromLatin1(kPanelRootUrl));
    auto shootAll = [&](const char* name) {
        for (const auto& [appearance, suffix] : kAppearances) {
            palette()->setAppearance(appearance);
            shoot(panel, QStringLiteral("%1%2").arg(QLatin1String(name), QLatin1String(suffix)));
        }
    };

    state->panel().setRoute(MenuRoute::Home);
    shootAll("home-live");

    // A row's context menu, right-clicked in the middle of the row, with its "Loop style" submenu
    // open beside it.
    for (const auto& [appearance, suffix] : kAppearances) {
        palette()->setAppearance(appearance);
        settleAll();
        QQuickItem* row = itemsNamed(panel, QStringLiteral("clipRow")).value(0);
        ASSERT_NE(row, nullptr);
        click(child(row, "rowButton"), QPointF(row->width() / 2, row->height() / 2),
              Qt::RightButton);
        QObject* menu = nullptr;
        for (QObject* object : row->findChildren<QObject*>(QStringLiteral("contextMenu"))) {
            menu = object->property("opened").toBool() ? object : menu;
        }
        ASSERT_NE(menu, nullptr);
        for (QQuickItem* item : menuItems(menu)) {
            if (item->property("subMenu").value<QObject*>() != nullptr) {
                click(item);
            }
        }
        finishAnimations();
        shoot(panel, QStringLiteral("home-row-menu") + QLatin1String(suffix));
        key(Qt::Key_Escape);
        key(Qt::Key_Escape);
    }
    state->cameraSwitch().activateLoop(state->clipShelf().clips().back());
    settleAll();
    shootAll("home-loop");
    state->cameraSwitch().goLive();
    settleAll();

    // The daemon's build 41 runs while the program carries 42: an update waits.
    modelDefaults->set("didCompleteOnboarding", true);
    service->setScript(SystemExtensionRequestKind::properties,
                       {FakeSystemExtensionService::Properties{{copyOf("41", true)}},
                        FakeSystemExtensionService::Finish{}});
    published = true;
    suite->set(ExtHeartbeat::Key::streaming, false);
    hub->lifecycle().evaluate(false);
    run(std::chrono::seconds(5));
    settleAll();
    state->panel().setRoute(MenuRoute::Record);  // a fresh home screen
    state->panel().setRoute(MenuRoute::Home);
    feedCamera();
    shootAll("home-update");

    state->panel().setRoute(MenuRoute::Record);
    feedCamera();
    shootAll("record-ready");
    state->recording().arm();
    for (int i = 0; i < 75; ++i) {
        const auto session = sourceCameras->session();
        ASSERT_TRUE(session && session->pushFrame(platform::ImageView::of(*picture)));
        clock->advance(std::chrono::nanoseconds(1'000'000'000 / 30));
        settleAll();
    }
    shootAll("record-recording");
    state->recording().stop();
    shootAll("record-saving");
    settleAll();

    state->cameraSwitch().requestTransition(
        TransitionTarget::loop(state->clipShelf().clips().front()));
    shootAll("studio-to-loop");
    state->cameraSwitch().activateLoop(state->clipShelf().clips().front());
    state->cameraSwitch().requestTransition(TransitionTarget::live());
    shootAll("studio-to-live");

    // The studio's clip deleted while the studio shows: home says so in one line.
    state->cameraSwitch().requestTransition(
        TransitionTarget::loop(state->clipShelf().clips().front()));
    settleAll();
    state->clipShelf().remove(state->clipShelf().clips().front());
    settleAll();
    shootAll("home-clip-deleted");

    // The camera never showed after an update: a restart finishes it.
    published = false;
    hub->installer().markRebootRequired("device_never_published");
    hub->lifecycle().evaluate(false);
    run(std::chrono::milliseconds(3300));
    state->panel().setRoute(MenuRoute::Record);  // a fresh home screen
    state->panel().setRoute(MenuRoute::Home);
    feedCamera();
    shootAll("home-restart-needed");
}

// A hovered row whose thumbnail was held until the preview popped out, the pop-out drawn where
// it opens beside the row.
TEST_F(Screenshots, PopoutBesideARow) {
    const auto movie = test::sandbox() / "popout.mov";
    ASSERT_TRUE(test::writeIndexedClip(movie, 30, 640, 360, false));
    engine->rootContext()->setContextProperty(QStringLiteral("thumb"), thumbnailFile());
    engine->rootContext()->setContextProperty(
        QStringLiteral("movie"), QUrl::fromLocalFile(QString::fromStdString(movie.string())));
    QQuickItem* row = load(QStringLiteral(
        "ClipRow { width: 360; displayName: \"Desk take\"; durationText: \"0:01\"; "
        "pixelSize: Qt.size(640, 360); loopStyleName: \"pingpong\"; thumbnailSource: thumb; "
        "playbackUrl: movie; canPin: true; canRename: true; canDelete: true; canRestyle: true }"));
    ASSERT_NE(row, nullptr);
    window_->setColor(palette()->panelBackground());
    window_->resize(360, qRound(row->implicitHeight()));
    window_->setPosition(100, 300);
    settle();
    auto* area = qobject_cast<ui::ForcePressArea*>(child(row, "pressArea"));
    area->setClock(clock);
    hover(area);
    const QPoint centre = area->mapToScene(QPointF(28, 16)).toPoint();
    QTest::mousePress(window_.get(), Qt::LeftButton, Qt::NoModifier, centre);
    advance(std::chrono::milliseconds(800));
    QTest::mouseRelease(window_.get(), Qt::LeftButton, Qt::NoModifier, centre);
    // Let the player show a few frames.
    test::waitFor([] { return false; }, std::chrono::milliseconds(300));
    settle();
    auto* popout = row->findChild<QQuickWindow*>();
    ASSERT_NE(popout, nullptr);
    ASSERT_TRUE(popout->isVisible());
    for (const auto& [appearance, suffix] : kAppearances) {
        palette()->setAppearance(appearance);
        window_->setColor(palette()->panelBackground());
        settle();
        finishAnimations();
        const QImage rowImage = grabWithAlpha(window_.get());
        const QImage popoutImage = grabWithAlpha(popout);
        const QRect rowFrame = window_->geometry();
        const QRect popoutFrame = popout->geometry();
        const QRect all = rowFrame.united(popoutFrame);
        QImage scene(all.size(), QImage::Format_ARGB32_Premultiplied);
        scene.fill(Qt::transparent);
        QPainter painter(&scene);
        // The row on the panel's background, as the panel shows it.
        painter.fillRect(rowFrame.translated(-all.topLeft()), palette()->panelBackground());
        painter.drawImage(rowFrame.topLeft() - all.topLeft(), rowImage);
        painter.drawImage(popoutFrame.topLeft() - all.topLeft(), popoutImage);
        painter.end();
        save(onDesktop(scene), QStringLiteral("clip-popout") + QLatin1String(suffix));
    }
    // The same where the desktop blends the panel's window: the pop-out has no plate, only the
    // rounded card and its shadow show on the desktop.
    window_->setColor(Qt::transparent);
    for (const auto& [appearance, suffix] : kAppearances) {
        palette()->setAppearance(appearance);
        settle();
        finishAnimations();
        save(onDesktop(grabWithAlpha(popout)),
             QStringLiteral("clip-popout-composited") + QLatin1String(suffix));
    }
}

// What viewers see beside the camera on home: the inset with its tag, under the pointer with its
// close symbol, in another corner, swapped with the camera, hidden behind its show button; the
// caption of an active effect (its chip selected) and of a loop.
TEST_F(Screenshots, HomeViewers) {
    const auto saved = saveClips(3);
    startWithDaemon();
    QQuickItem* panel = loadUrl(QString::fromLatin1(kPanelRootUrl));
    state->panel().setRoute(MenuRoute::Home);
    feedViewers(3);
    QQuickItem* card = child(panel, "viewersCard");
    shootBoth(panel, QStringLiteral("home-viewers"));

    hover(child(card, "viewersInset"));
    shootBoth(panel, QStringLiteral("home-viewers-hover"));
    QTest::mouseMove(window_.get(), QPoint(200, 600));

    state->liveFXSettings().setEffect(std::optional(LiveFXEffect::Lag));
    settleAll();
    shootBoth(panel, QStringLiteral("home-livefx-lag"));
    state->liveFXSettings().setEffect(std::optional<LiveFXEffect>());
    settleAll();

    screens->preview().setPipCorner(2);
    settleAll();
    shootBoth(panel, QStringLiteral("home-viewers-corner"));
    screens->preview().setPipCorner(1);

    screens->preview().setPipSwapped(true);
    feedViewers(3);
    shootBoth(panel, QStringLiteral("home-viewers-swapped"));
    screens->preview().setPipSwapped(false);

    state->panel().setPipHidden(true);
    settleAll();
    shootBoth(panel, QStringLiteral("home-viewers-hidden"));
    state->panel().setPipHidden(false);

    state->cameraSwitch().activateLoop(saved.back());
    feedViewers(0);
    shootBoth(panel, QStringLiteral("home-viewers-loop"));
}

// Home's clip list: a dozen clips, the newest one still being processed, at the top and scrolled
// halfway.
TEST_F(Screenshots, HomeManyClips) {
    const auto saved = saveClips(12);
    startWithDaemon();
    state->clipShelf().handleClipProcessing(saved.back());
    QQuickItem* panel = loadUrl(QString::fromLatin1(kPanelRootUrl));
    state->panel().setRoute(MenuRoute::Home);
    settleAll();
    shootBoth(panel, QStringLiteral("home-many-clips"));
    auto* list = child(panel, "clipList");
    ASSERT_NE(list, nullptr);
    // The list is a Flickable or holds one: scroll the first that takes a content position.
    QQuickItem* flick = list->inherits("QQuickFlickable") ? list : nullptr;
    for (QQuickItem* each : list->findChildren<QQuickItem*>()) {
        if (flick == nullptr && each->inherits("QQuickFlickable")) {
            flick = each;
        }
    }
    ASSERT_NE(flick, nullptr);
    const double reach = flick->property("contentHeight").toDouble() - flick->height();
    flick->setProperty("contentY", reach / 2);
    shootBoth(panel, QStringLiteral("home-many-clips-scrolled"));
}

// Home's many clips on a 1024 x 600 screen with a 30 px bar: only the clip list scrolls.
TEST_F(Screenshots, HomeManyClipsOnAShortScreen) {
    constexpr int kRoom = 600 - 30 - 6 - 8;
    (void)saveClips(12);
    startWithDaemon();
    QQuickItem* panel = loadUrl(QString::fromLatin1(kPanelRootUrl));
    state->panel().setRoute(MenuRoute::Home);
    settleAll();
    shootBoth(panel, QStringLiteral("home-short-many-clips"), QSize(400, kRoom));
}

// Home from the keyboard: the ring on a LiveFX chip, then on a clip row, which shows its buttons
// while the keyboard is on it, and on the row's pin.
TEST_F(Screenshots, HomeKeyboard) {
    const auto saved = saveClips(3);
    startWithDaemon();
    QQuickItem* panel = loadUrl(QString::fromLatin1(kPanelRootUrl));
    state->panel().setRoute(MenuRoute::Home);
    settleAll();
    const auto tabTo = [&](const char* name) {
        for (int i = 0; i < 20; ++i) {
            key(Qt::Key_Tab);
            QQuickItem* at = window_->activeFocusItem();
            if (at != nullptr && at->objectName() == QLatin1String(name)) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(tabTo("chip2"));
    shootBoth(panel, QStringLiteral("home-keyboard-chip"));
    ASSERT_TRUE(tabTo("rowButton"));
    shootBoth(panel, QStringLiteral("home-keyboard-row"));
    ASSERT_TRUE(tabTo("pinButton"));
    shootBoth(panel, QStringLiteral("home-keyboard-pin"));
}

// The studio on its way to a loop: the clip's first frame over the live camera, at the slider's
// own strength.
TEST_F(Screenshots, StudioGhost) {
    const auto saved = saveClips(2);
    for (std::size_t i = 0; i < saved.size(); ++i) {
        ASSERT_TRUE(writeClipMovie(clips->playbackURL(saved[i]), int(i) + 1));
    }
    startWithDaemon();
    state->cameraSwitch().requestTransition(TransitionTarget::loop(saved.back()));
    QQuickItem* panel = loadUrl(QString::fromLatin1(kPanelRootUrl));
    feedCamera();
    // The ghost is decoded in the thread pool and comes back through the event loop.
    QObject* ghost = child(panel, "ghost")->property("source").value<QObject*>();
    ASSERT_NE(ghost, nullptr);
    for (int i = 0; i < 500 && !ghost->property("loaded").toBool(); ++i) {
        QTest::qWait(10);
    }
    settleAll();
    ASSERT_TRUE(child(panel, "ghost")->isVisible());
    shootBoth(panel, QStringLiteral("studio-ghost"));
}

// The record screen before the camera's picture is clean, armed to start as soon as it is,
// and after a recording could not start.
TEST_F(Screenshots, RecordStates) {
    saveClips(1);
    modelDefaults->set("didCompleteOnboarding", true);
    state->bootstrap();
    state->panel().setMenuOpen(true);
    state->publish();
    settleAll();
    QQuickItem* panel = loadUrl(QString::fromLatin1(kPanelRootUrl));
    state->panel().setRoute(MenuRoute::Record);
    settleAll();
    shootBoth(panel, QStringLiteral("record-warming"));
    state->recording().arm();
    settleAll();
    ASSERT_TRUE(state->recording().arming());
    shootBoth(panel, QStringLiteral("record-arming"));
    state->recording().disarm();

    // The clips' folder cannot take the movie: the encoder does not start.
    const auto folder = AppGroup::clipsDirectory();
    const auto aside = folder.parent_path() / "clips-aside";
    std::filesystem::create_directories(folder);
    std::filesystem::rename(folder, aside);
    std::ofstream(folder) << "not a folder";
    feedCamera();
    state->recording().arm();
    for (int i = 0; i < 5 && state->recorder().state().kind != RecorderState::Failed; ++i) {
        settleAll();
    }
    std::filesystem::remove(folder);
    std::filesystem::rename(aside, folder);
    ASSERT_EQ(state->recorder().state().kind, RecorderState::Failed);
    shootBoth(panel, QStringLiteral("record-failed"));
}

}  // namespace
}  // namespace velmora::test
