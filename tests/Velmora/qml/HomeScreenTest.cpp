#include <QSignalSpy>
#include <QWheelEvent>
#include <cmath>

#include "Velmora/ui/PreviewSettings.h"
#include "Velmora/ui/look/QmlHost.h"
#include "VelmoraShared/ExtHeartbeat.h"
#include "tests/Velmora/qml/QmlHarness.h"

namespace velmora::test {
namespace {

class HomeScreenTest : public QmlTest {
protected:
    void addClips(std::initializer_list<const char*> ids) {
        std::int64_t at = 100;
        for (const char* id : ids) {
            clips->save(uitest::clipRecord(id, at++));
        }
    }
    QQuickItem* openHome() {
        state->clipShelf().reload();
        settleAll();
        return loadFile(QStringLiteral("home/HomeScreen.qml"), QSize(400, 620));
    }
    bool shown(QQuickItem* screen, const char* name) { return child(screen, name)->isVisible(); }
    QString bannerText(QQuickItem* screen) {
        auto* banner = child(screen, "engineBanner");
        return banner->isVisible() ? child(banner, "bannerText")->property("text").toString()
                                   : QString();
    }
    // The daemon's build 41 runs while the program carries 42, on a boot long past: the
    // lifecycle finds an update pending. streaming: a meeting program reads the camera.
    void pendingUpdate(bool streaming) {
        modelDefaults->set("didCompleteOnboarding", true);
        service->setScript(SystemExtensionRequestKind::properties,
                           {FakeSystemExtensionService::Properties{{copyOf("41", true)}},
                            FakeSystemExtensionService::Finish{}});
        published = true;
        suite->set(ExtHeartbeat::Key::streaming, streaming);
        hub->lifecycle().evaluate(false);
        run(std::chrono::seconds(5));
        settleAll();
    }
};

TEST_F(HomeScreenTest, WithoutClipsTheListInvitesARecording) {
    QQuickItem* screen = openHome();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(shown(screen, "emptyClips"));
    EXPECT_FALSE(shown(screen, "libraryLink"));
    EXPECT_FALSE(shown(screen, "loopButton"));
    EXPECT_FALSE(shown(screen, "liveButton"));
    EXPECT_TRUE(child(screen, "recordButton")->isEnabled());
    click(child(screen, "recordButton"));
    EXPECT_EQ(state->panel().route(), MenuRoute::Record);
}

TEST_F(HomeScreenTest, EveryClipIsListedAndTheSwitchAsksForThePinnedElseTheNewest) {
    addClips({"C1", "C2", "C3", "C4", "C5", "C6", "C7", "C8", "C9", "C10"});
    QQuickItem* screen = openHome();
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(shown(screen, "emptyClips"));
    EXPECT_TRUE(shown(screen, "libraryLink"));
    EXPECT_FALSE(shown(screen, "liveButton"));
    EXPECT_EQ(child(screen, "clipList")->property("count").toInt(), 10);

    click(child(screen, "loopButton"));
    ASSERT_FALSE(state->cameraSwitch().transitionTarget().isLive());
    EXPECT_EQ(state->cameraSwitch().transitionTarget().clip()->id, "C10") << "the newest";
    EXPECT_EQ(state->panel().route(), MenuRoute::Studio);

    state->panel().setRoute(MenuRoute::Home);
    state->clipShelf().togglePin(
        *std::ranges::find(state->clipShelf().clips(), "C3", &ClipMetadata::id));
    screen = openHome();
    click(child(screen, "loopButton"));
    EXPECT_EQ(state->cameraSwitch().transitionTarget().clip()->id, "C3") << "the pinned one";

    click(child(screen, "libraryLink"));
    EXPECT_EQ(state->panel().route(), MenuRoute::Library);
}

TEST_F(HomeScreenTest, RenamingARowStartsFromTheClipsOwnNameAndStoresTheNewOne) {
    addClips({"C1", "C2"});
    QQuickItem* screen = openHome();
    ASSERT_NE(screen, nullptr);
    const ClipMetadata first =
        *std::ranges::find(state->clipShelf().clips(), "C1", &ClipMetadata::id);
    state->clipShelf().rename(first, QStringLiteral("Morning"));
    settle();
    QQuickItem* row = nullptr;
    for (QQuickItem* candidate : itemsNamed(screen, QStringLiteral("clipRow"))) {
        if (child(candidate, "nameText")->property("text").toString() == "Morning") {
            row = candidate;
        }
    }
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(row, "startRename"));
    settle();
    QQuickItem* field = child(row, "nameField");
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("Morning"));
    QMetaObject::invokeMethod(field, "selectAll");
    type(QStringLiteral("Desk"));
    key(Qt::Key_Return);
    const ClipMetadata renamed =
        *std::ranges::find(state->clipShelf().clips(), "C1", &ClipMetadata::id);
    EXPECT_EQ(renamed.name, std::optional<std::string>("Desk"));
    EXPECT_EQ(child(row, "nameText")->property("text").toString(), QStringLiteral("Desk"));
    EXPECT_EQ(row->property("name").toString(), QStringLiteral("Desk"));
}

TEST_F(HomeScreenTest, WhileLoopingTheSwitchLeadsBackToLiveEvenWithoutClips) {
    addClips({"C1"});
    state->clipShelf().reload();
    state->cameraSwitch().activateLoop(*state->clipShelf().loopCandidate());
    clips->clips.clear();
    QQuickItem* screen = openHome();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(state->cameraSwitch().mode(), AppMode::Loop);
    EXPECT_TRUE(shown(screen, "liveButton"));
    EXPECT_FALSE(shown(screen, "loopButton"));
    EXPECT_FALSE(shown(screen, "liveFXRow"));
    EXPECT_EQ(child(screen, "viewersCard")->height(), 207);
    click(child(screen, "liveButton"));
    EXPECT_TRUE(state->cameraSwitch().transitionTarget().isLive());
    EXPECT_EQ(state->panel().route(), MenuRoute::Studio);
}

TEST_F(HomeScreenTest, TheBannerFollowsTheLifecycleTheCameraAndTheUsersOwnUpdate) {
    QQuickItem* screen = openHome();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(bannerText(screen), QString()) << "healthy: no banner";

    // Pending while a meeting program uses the camera: it leads to the settings' update section.
    pendingUpdate(true);
    ASSERT_TRUE(hub->lifecycle().cameraOccupied());
    ASSERT_EQ(hub->lifecycle().state().kind(), ExtensionLifecycle::State::Kind::UpdatePending);
    EXPECT_EQ(bannerText(screen), QStringLiteral("Camera update ready"));
    EXPECT_FALSE(shown(screen, "updateNowButton"));
    press(child(screen, "engineBanner"));
    EXPECT_EQ(state->panel().route(), MenuRoute::Settings);
    EXPECT_EQ(state->panel().settingsScrollTarget(), SettingsScrollTarget::EngineUpdate);

    // The camera free: the row with "Update now"; pressed, the update runs and says so.
    state->panel().setRoute(MenuRoute::Home);
    pendingUpdate(false);
    screen = openHome();
    ASSERT_FALSE(hub->lifecycle().cameraOccupied());
    EXPECT_EQ(bannerText(screen), QStringLiteral("Camera engine update ready"));
    ASSERT_TRUE(shown(screen, "updateNowButton"));
    expectReadableInBothAppearances(child(screen, "updateNowText"), child(screen, "updateNowFill"));
    palette()->setAppearance(Palette::Appearance::FollowDesktop);
    // Padded 10 across and 8 down, as the banner is; the title above it tracked tight.
    EXPECT_EQ(child(screen, "engineBanner")->property("topPadding").toReal(), 8);
    EXPECT_EQ(child(screen, "engineBanner")->property("bottomPadding").toReal(), 8);
    EXPECT_EQ(child(screen, "engineBanner")->property("leftPadding").toReal(), 10);
    // (QFont keeps its spacing in 64ths of a pixel.)
    EXPECT_NEAR(child(screen, "productTitle")->property("font").value<QFont>().letterSpacing(),
                -0.4, 1.0 / 64);

    // "Update now" clicked as the camera turns busy (the lifecycle knows, the screen has not
    // heard yet) does nothing, and promises nothing.
    {
        const QSignalBlocker unheard(&hub->lifecycle());
        suite->set(ExtHeartbeat::Key::streaming, true);
        hub->lifecycle().evaluate(false);
        run(std::chrono::seconds(5));
        ASSERT_TRUE(hub->lifecycle().cameraOccupied());
        ASSERT_TRUE(shown(screen, "updateNowButton"));
        click(child(screen, "updateNowButton"));
    }
    EXPECT_EQ(hub->lifecycle().state().kind(), ExtensionLifecycle::State::Kind::UpdatePending);
    EXPECT_FALSE(screen->property("bannerEngineUpdate").toBool());
    EXPECT_EQ(bannerText(screen), QStringLiteral("Camera engine update ready"));

    // Free again: clicked, the update runs and says so.
    suite->set(ExtHeartbeat::Key::streaming, false);
    hub->lifecycle().evaluate(false);
    run(std::chrono::seconds(5));
    settleAll();
    ASSERT_FALSE(hub->lifecycle().cameraOccupied());
    ASSERT_TRUE(shown(screen, "updateNowButton"));
    click(child(screen, "updateNowButton"));
    EXPECT_EQ(bannerText(screen), QStringLiteral("Updating camera engine…"));
    EXPECT_EQ(child(screen, "cameraStatusText")->property("text").toString(),
              QStringLiteral("Camera ready"));
}

TEST_F(HomeScreenTest, TheFooterOpensOnboardingSettingsAndQuits) {
    QQuickItem* screen = openHome();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(child(screen, "cameraStatusText")->property("text").toString(),
              QStringLiteral("Set up camera"));
    click(child(screen, "cameraStatus"));
    EXPECT_EQ(state->panel().route(), MenuRoute::Onboarding);
    click(child(screen, "settingsButton"));
    EXPECT_EQ(state->panel().route(), MenuRoute::Settings);
    QSignalSpy quit(engine.get(), &QQmlEngine::quit);
    click(child(screen, "powerButton"));
    EXPECT_EQ(quit.count(), 1);
}

// The rows of the clip list that show in it: whole (inside the list's edges) and cut (crossing
// one of them).
struct RowsInSight {
    int whole = 0;
    int cut = 0;
};
RowsInSight rowsInSight(QQuickItem* list, const QList<QQuickItem*>& rows) {
    RowsInSight seen;
    for (QQuickItem* row : rows) {
        if (!row->isVisible()) {
            continue;
        }
        const double top = row->mapToItem(list, QPointF(0, 0)).y();
        const double bottom = top + row->height();
        if (bottom <= 0.5 || top >= list->height() - 0.5) {
            continue;
        }
        (top >= -0.5 && bottom <= list->height() + 0.5 ? seen.whole : seen.cut) += 1;
    }
    return seen;
}

// The engine banner and the effects row above many clips: the list keeps two whole rows in
// sight (the panel grows past 620 rather than squeeze it), starts right under its header, and
// rests on whole rows wherever it is scrolled to.
TEST_F(HomeScreenTest, ACrowdedScreenStillShowsTwoWholeClipRows) {
    addClips({"C1", "C2", "C3", "C4", "C5", "C6", "C7", "C8", "C9", "C10"});
    pendingUpdate(false);
    hub->installer().refreshStatus();
    settleAll();
    state->clipShelf().reload();
    QQuickItem* panel = loadUrl(QString::fromLatin1(kPanelRootUrl), QSize(400, 620));
    ASSERT_NE(panel, nullptr);
    settle();
    window_->resize(400, qRound(panel->implicitHeight()));
    settle();
    auto* screen = child(panel, "screen")->property("item").value<QQuickItem*>();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(shown(screen, "engineBanner"));
    ASSERT_TRUE(shown(screen, "liveFXRow"));
    ASSERT_TRUE(shown(screen, "loopButton"));

    auto* list = child(screen, "clipList");
    const auto rows = itemsNamed(screen, QStringLiteral("clipRow"));
    const RowsInSight resting = rowsInSight(list, rows);
    EXPECT_GE(resting.whole, 2);
    EXPECT_EQ(resting.cut, 0);
    EXPECT_GT(panel->implicitHeight(), 620) << "the sections leave less than two rows in 620";
    // The list lies between the clips' header and the footer's divider, all inside the panel.
    auto* header = child(screen, "clipsHeader");
    const double headerBottom = header->mapToItem(screen, QPointF(0, header->height())).y();
    EXPECT_EQ(list->mapToItem(screen, QPointF(0, 0)).y(), headerBottom);
    auto* footer = child(screen, "footer");
    EXPECT_LE(list->mapToItem(screen, QPointF(0, list->height())).y(),
              footer->mapToItem(screen, QPointF(0, 0)).y() - 1);
    EXPECT_EQ(footer->mapToItem(panel, QPointF(0, footer->height())).y(), panel->height());
    EXPECT_TRUE(child(screen, "clipScrollBar")->isVisible());

    // Scrolled to the end and back a little: still whole rows only.
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    settle();
    EXPECT_EQ(rowsInSight(list, itemsNamed(screen, QStringLiteral("clipRow"))).cut, 0);
    QTest::mouseMove(window_.get(), list->mapToScene(QPointF(100, 20)).toPoint());
    QWheelEvent up(list->mapToScene(QPointF(100, 20)), list->mapToGlobal(QPointF(100, 20)),
                   QPoint(), QPoint(0, 40), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window_.get(), &up);
    for (int i = 0; i < 100 && list->property("moving").toBool(); ++i) {
        QTest::qWait(10);
    }
    settle();
    EXPECT_EQ(rowsInSight(list, itemsNamed(screen, QStringLiteral("clipRow"))).cut, 0);
}

// On a 1024 x 600 screen the panel is 556 high: the header, the viewers card with its effects and
// the footer stay where they are and only the clip list scrolls, above the footer, resting on whole
// rows (or on the one row it has room for, cut at its own edge).
TEST_F(HomeScreenTest, OnAShortScreenOnlyTheClipListScrolls) {
    addClips({"C1", "C2", "C3", "C4", "C5", "C6", "C7", "C8", "C9", "C10"});
    // The daemon of the program's build is installed: the effects row shows.
    service->setScript(SystemExtensionRequestKind::properties,
                       {FakeSystemExtensionService::Properties{{copyOf("42", true)}},
                        FakeSystemExtensionService::Finish{}});
    published = true;
    hub->installer().refreshStatus();
    run(std::chrono::seconds(5));
    state->clipShelf().reload();
    settleAll();
    for (const int height : {556, 600}) {
        SCOPED_TRACE(height);
        QQuickItem* screen = loadFile(QStringLiteral("home/HomeScreen.qml"), QSize(400, height));
        ASSERT_NE(screen, nullptr);
        screen->setSize(QSizeF(400, height));  // as the panel's host sizes it
        settle();
        ASSERT_TRUE(shown(screen, "loopButton"));
        ASSERT_TRUE(shown(screen, "liveFXRow"));
        auto* middle = child(screen, "homeMiddle");
        EXPECT_FALSE(middle->property("interactive").toBool()) << "home scrolls as a whole";
        auto* list = child(screen, "clipList");
        auto* card = child(screen, "viewersCard");
        auto* footer = child(screen, "footer");
        const auto top = [&](QQuickItem* item) {
            return item->mapToItem(screen, QPointF(0, 0)).y();
        };
        const double cardTop = top(card);
        const auto rows = itemsNamed(screen, QStringLiteral("clipRow"));
        ASSERT_FALSE(rows.isEmpty());
        const RowsInSight resting = rowsInSight(list, rows);
        EXPECT_GT(list->height(), 0);
        if (list->height() >= rows.front()->height()) {
            EXPECT_EQ(resting.cut, 0) << "a row cut at rest";
        }
        EXPECT_LE(top(list) + list->height(), top(footer) - 1) << "the list ends above the footer";
        EXPECT_TRUE(child(screen, "clipScrollBar")->isVisible());

        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        settle();
        EXPECT_EQ(top(card), cardTop) << "the viewers card stays";
        EXPECT_EQ(middle->property("contentY").toReal(), 0);
    }
}

// Clips that all fit show no scroll bar; one more than fits shows it.
TEST_F(HomeScreenTest, TheScrollBarShowsOnlyWhenClipsAreOutOfSight) {
    addClips({"C1", "C2", "C3"});
    QQuickItem* screen = openHome();
    ASSERT_NE(screen, nullptr);
    auto* list = child(screen, "clipList");
    ASSERT_EQ(rowsInSight(list, itemsNamed(screen, QStringLiteral("clipRow"))).whole, 3);
    EXPECT_FALSE(child(screen, "clipScrollBar")->isVisible());

    addClips({"C4", "C5", "C6", "C7"});
    screen = openHome();
    list = child(screen, "clipList");
    ASSERT_LT(rowsInSight(list, itemsNamed(screen, QStringLiteral("clipRow"))).whole, 7);
    EXPECT_TRUE(child(screen, "clipScrollBar")->isVisible());
    EXPECT_EQ(rowsInSight(list, itemsNamed(screen, QStringLiteral("clipRow"))).cut, 0);
}

// Tab onto a clip row of a list that scrolls: its ring stands clear of the scroll bar. Clips that
// all fit keep their rows as wide as the list.
TEST_F(HomeScreenTest, AClipRowsFocusRingStandsClearOfTheScrollBar) {
    addClips({"C1", "C2", "C3"});
    QQuickItem* screen = openHome();
    ASSERT_NE(screen, nullptr);
    ASSERT_FALSE(child(screen, "clipScrollBar")->isVisible());
    for (QQuickItem* row : itemsNamed(screen, QStringLiteral("clipRow"))) {
        EXPECT_EQ(row->width(), child(screen, "clipList")->width());
    }

    addClips({"C4", "C5", "C6", "C7", "C8", "C9", "C10"});
    screen = openHome();
    auto* list = child(screen, "clipList");
    auto* bar = child(screen, "clipScrollBar");
    ASSERT_TRUE(bar->isVisible());
    QQuickItem* at = nullptr;
    for (int i = 0; i < 40 && (at == nullptr || at->objectName() != "rowButton"); ++i) {
        at = tab();
    }
    ASSERT_NE(at, nullptr);
    ASSERT_EQ(at->objectName(), QStringLiteral("rowButton"));
    QList<QQuickItem*> rings = itemsNamed(at->parentItem(), QStringLiteral("focusRing"));
    rings.removeIf([](QQuickItem* ring) { return !seen(ring); });
    ASSERT_EQ(rings.size(), 1);
    QQuickItem* ring = rings.front();
    EXPECT_LT(ring->mapToItem(list, QPointF(ring->width(), 0)).x(),
              bar->mapToItem(list, QPointF(0, 0)).x());
}

// The stacked buttons' labels share one centre line: the panel's middle while every label
// clears its keycap, left of the keycaps for all of them once one does not.
TEST_F(HomeScreenTest, TheStackedButtonsLabelsShareOneCentreLine) {
    const auto centre = [&](QQuickItem* screen, const char* button) {
        auto* label = child(child(screen, button), "labelRow");
        return label->mapToItem(screen, QPointF(label->width() / 2, 0)).x();
    };
    addClips({"C1"});
    QQuickItem* screen = openHome();
    ASSERT_NE(screen, nullptr);
    EXPECT_NEAR(centre(screen, "loopButton"), 200, 1);
    EXPECT_NEAR(centre(screen, "recordButton"), 200, 1);

    state->cameraSwitch().activateLoop(*state->clipShelf().loopCandidate());
    screen = openHome();
    ASSERT_TRUE(shown(screen, "liveButton"));
    const double live = centre(screen, "liveButton");
    EXPECT_LT(live, 190) << "\"Switch back to live camera\" would run into its keycap";
    EXPECT_NEAR(centre(screen, "recordButton"), live, 1);
}

// The keycap on the coral-tinted "Switch to loop" shows its keys' edges in light mode.
TEST_F(HomeScreenTest, TheSwitchButtonsKeysStandOutInLightMode) {
    // Relative luminance, for a contrast ratio between two colours.
    const auto luminance = [](QColor c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    palette()->setAppearance(Palette::Appearance::Light);
    addClips({"C1"});
    QQuickItem* screen = openHome();
    ASSERT_NE(screen, nullptr);
    auto* key = itemsNamed(child(screen, "loopButton"), QStringLiteral("key")).value(0);
    ASSERT_NE(key, nullptr);
    const QColor edge = pixel(key, QPointF(0.5, key->height() / 2));
    const QColor button = pixel(key, QPointF(-3, key->height() / 2));
    const double lighter = std::max(luminance(edge), luminance(button));
    const double darker = std::min(luminance(edge), luminance(button));
    EXPECT_GE((lighter + 0.05) / (darker + 0.05), 1.3)
        << "edge " << edge.name().toStdString() << " on " << button.name().toStdString();
}

// The viewers card with its animations on a hand-driven clock.
class ViewersCardTest : public HomeScreenTest {
protected:
    void SetUp() override {
        HomeScreenTest::SetUp();
        driver_.install();
    }
    void TearDown() override {
        driver_.uninstall();
        HomeScreenTest::TearDown();
    }
    // Lets `ms` pass on the animations' clock.
    void animate(int ms) {
        for (int at = 0; at < ms; at += 5) {
            driver_.advanceBy(5);
            QCoreApplication::processEvents();
        }
    }
    // The daemon in place and healthy, the panel open on home: the viewers mirror runs.
    QQuickItem* openHomeWithMirror() {
        startWithDaemon();
        return openHome();
    }
    void viewersFramesArrive() {
        const auto frame = platform::PixelBuffer::create(1280, 720, 0xFF406080u);
        for (int i = 0; i < 10 && !state->viewerMirror().isReceiving(); ++i) {
            const auto session = mirrorCameras->session();
            if (session) {
                (void)session->pushFrame(platform::ImageView::of(*frame));
            }
            settleAll();
        }
        ASSERT_TRUE(state->viewerMirror().isReceiving());
        settle();
    }
    ManualAnimationDriver driver_;
};

TEST_F(ViewersCardTest, TheInsetSwapsOnTheSpringAndHidesAndShowsWithFades) {
    QQuickItem* screen = openHomeWithMirror();
    ASSERT_NE(screen, nullptr);
    auto* card = child(screen, "viewersCard");
    auto* inset = child(card, "viewersInset");
    auto* normal = child(card, "cameraCard");
    auto* swapped = child(card, "viewersCardSwapped");
    EXPECT_FALSE(inset->isVisible()) << "nothing before the viewers' frames arrive";
    ASSERT_TRUE(state->extension().installed());
    ASSERT_TRUE(state->extension().healthy());
    ASSERT_TRUE(state->panel().menuOpen());

    // The first frames: the inset fades in, easing out (220 ms).
    viewersFramesArrive();
    // Halfway it shows more than half (0.75 on the curve, give or take a few ticks), and not
    // yet all.
    animate(110);
    EXPECT_GT(inset->opacity(), 0.65);
    EXPECT_LT(inset->opacity(), 0.95);
    animate(150);
    ASSERT_TRUE(inset->isVisible());
    EXPECT_EQ(inset->opacity(), 1.0);
    // Top trailing, with its tag; no caption while live without an effect.
    EXPECT_EQ(inset->position(), QPointF(card->width() - 4 - 123, 4));
    EXPECT_TRUE(child(inset, "pipTag")->isVisible());
    EXPECT_FALSE(child(card, "caption")->isVisible());
    // Both pictures of the card follow "mirrorPreview" (what viewers get is never flipped).
    QQuickItem* viewersPicture = child(inset, "pipContent")->childItems().value(0);
    EXPECT_TRUE(viewersPicture->property("mirrored").toBool());
    EXPECT_TRUE(child(swapped, "viewersPicture")->property("mirrored").toBool());
    screens->preview().setMirrorPreview(false);
    EXPECT_FALSE(viewersPicture->property("mirrored").toBool());
    EXPECT_FALSE(child(swapped, "viewersPicture")->property("mirrored").toBool());
    screens->preview().setMirrorPreview(true);

    // A click swaps: the layouts cross-fade on the spring (340 ms), what viewers see ends up
    // filling the card with the camera as the inset; a click on that swaps back.
    click(inset);
    EXPECT_TRUE(screens->preview().pipSwapped());
    EXPECT_TRUE(modelDefaults->boolValue("pipSwapped"));
    animate(40);
    EXPECT_TRUE(normal->isVisible());
    EXPECT_TRUE(swapped->isVisible());
    EXPECT_GT(swapped->opacity(), 0.1);
    EXPECT_LT(swapped->opacity(), 0.9);
    EXPECT_NEAR(normal->opacity() + swapped->opacity(), 1.0, 0.01);
    EXPECT_FALSE(normal->isEnabled()) << "the layout going away takes no clicks";
    animate(300);
    EXPECT_FALSE(normal->isVisible());
    EXPECT_EQ(swapped->opacity(), 1.0);
    click(child(card, "cameraInset"));
    EXPECT_FALSE(screens->preview().pipSwapped());
    animate(40);
    EXPECT_TRUE(swapped->isVisible());
    EXPECT_GT(normal->opacity(), 0.1);
    EXPECT_LT(normal->opacity(), 0.9);
    animate(300);
    EXPECT_FALSE(swapped->isVisible());
    EXPECT_EQ(normal->opacity(), 1.0);

    // Hovered, it offers the close symbol; hidden, the inset fades out and the show button fades
    // in at its corner, easing in (180 ms).
    QTest::mouseMove(window_.get(), card->mapToScene(QPointF(20, 150)).toPoint());
    hover(inset);
    ASSERT_TRUE(child(inset, "hideButton")->isVisible());
    click(child(inset, "hideButton"));
    EXPECT_TRUE(state->panel().pipHidden());
    EXPECT_TRUE(modelDefaults->boolValue("pipHidden"));
    auto* show = child(card, "showViewersButton");
    animate(90);
    EXPECT_NEAR(inset->opacity(), 0.75, 0.05);
    EXPECT_NEAR(show->opacity(), 0.25, 0.05);
    EXPECT_FALSE(inset->isEnabled());
    settleAll();
    animate(100);
    ASSERT_TRUE(show->isVisible());
    EXPECT_EQ(show->opacity(), 1.0);
    EXPECT_FALSE(inset->isVisible());
    EXPECT_EQ(show->position(), QPointF(card->width() - 4 - 24, 4));
    // Swapped but hidden: the camera still fills the card, at once.
    screens->preview().setPipSwapped(true);
    settle();
    EXPECT_TRUE(normal->isVisible());
    EXPECT_FALSE(swapped->isVisible());

    // Shown again: the button fades out, easing out (220 ms); the picture returns with its
    // frames, in the swapped layout the user chose.
    click(show);
    EXPECT_FALSE(state->panel().pipHidden());
    animate(110);
    EXPECT_NEAR(show->opacity(), 0.25, 0.05);
    animate(120);
    EXPECT_FALSE(show->isVisible());
    viewersFramesArrive();
    animate(400);
    EXPECT_TRUE(swapped->isVisible());
    EXPECT_FALSE(normal->isVisible());
}

// The inset in a card of the home screen's size, its corner kept where the screen keeps it.
constexpr const char* kInsetQml = R"QML(
Item {
    width: 368
    height: 207
    PictureInPicture {
        objectName: "inset"
        corner: HomeRules.pipCorner(PreviewSettings.pipCorner)
        onMoved: next => PreviewSettings.pipCorner = next
    }
}
)QML";

TEST_F(HomeScreenTest, TheInsetSitsTopTrailingAndADragToTheLowerLeftStoresCornerTwo) {
    QQuickItem* card = load(QString::fromLatin1(kInsetQml), QSize(368, 207));
    ASSERT_NE(card, nullptr);
    auto* inset = child(card, "inset");
    EXPECT_EQ(inset->position(), QPointF(368 - 4 - 123, 4));

    const QPoint from = inset->mapToScene(QPointF(60, 30)).toPoint();
    QTest::mousePress(window_.get(), Qt::LeftButton, Qt::NoModifier, from);
    const QPoint to(1, 206);  // the card's lower left corner
    for (int step = 1; step <= 10; ++step) {
        QTest::mouseMove(window_.get(), from + (to - from) * step / 10);
    }
    settle();
    // Dragged to the edge, it stays 4 points inside the card.
    EXPECT_EQ(inset->position(), QPointF(4, 207 - 4 - 69));
    QTest::mouseRelease(window_.get(), Qt::LeftButton, Qt::NoModifier, to);
    settle();
    EXPECT_EQ(modelDefaults->integerValue("pipCorner"), 2);
    EXPECT_EQ(screens->preview().pipCorner(), 2);

    // A press that hardly moves is a click, not a drag.
    QSignalSpy clicked(inset, SIGNAL(clicked()));
    click(inset);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(modelDefaults->integerValue("pipCorner"), 2);
}

}  // namespace
}  // namespace velmora::test
