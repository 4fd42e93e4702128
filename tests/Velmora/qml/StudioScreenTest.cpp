/*
 * Tests the studio screen, which sits between a requested camera transition and its execution. The
 * target given to cameraSwitch before the screen loads decides the instruction text, which buttons
 * show and what Return and Shift+Return do. Clips are saved through the clip store and the shelf
 * is reloaded before openStudio boots the model, opens the panel, publishes and loads the QML.
 * Further tests cover the ghost overlay, the ghost slider's drawing in both appearances, and
 * GhostStill, which drops decode results that arrive late or are superseded. The ghost overlay
 * shows the first decoded frame of a clip's playback movie, is mirrored with the camera preview
 * and takes its opacity from a slider.
 */
#include <QSignalSpy>
#include <QThreadPool>

#include <filesystem>

#include "Velmora/ui/PreviewSettings.h"

#include "Velmora/ui/screens/GhostStill.h"
#include "tests/Velmora/qml/QmlHarness.h"
#include "tests/support/media/TestClip.h"

namespace velmora::test {
namespace {

class StudioScreenTest : public QmlTest {
protected:
    void SetUp() override {
        QmlTest::SetUp();
        // The clips folder must exist before addClip writes records or movies into it.
        std::filesystem::create_directories(clipsFolder);
    }
    // A listed clip; with a movie, its playback movie is an indexed test clip.
    ClipMetadata addClip(const std::string& id, std::int64_t createdAt, bool loopVariant = false,
                         bool movie = false) {
        ClipMetadata clip = uitest::clipRecord(id, createdAt);
        clip.hasLoopVariant = loopVariant;
        clip.loopDurationSeconds = 2.0;
        clips->save(clip);
        if (movie) {
            // A 6-frame 320 × 180 indexed test movie at the clip's playback URL, so the index of
            // the frame the ghost decodes can be read back.
            EXPECT_TRUE(writeIndexedClip(clips->playbackURL(clip), 6, 320, 180, false));
        }
        // Reloading the shelf lets the model see the clip that was just saved.
        state->clipShelf().reload();
        return clip;
    }
    QQuickItem* openStudio() {
        state->bootstrap();  // lists the clips
        state->panel().setMenuOpen(true);
        state->publish();
        // Settling before the load means the screen starts from the published state, not from an
        // intermediate one.
        settleAll();
        return loadFile(QStringLiteral("studio/StudioScreen.qml"), QSize(400, 470));
    }
    // The toast events AppState sends through transitions, in the order they arrive.
    std::vector<ToastEvent> toasts;
};

TEST_F(StudioScreenTest, TheTargetChoosesTheTextTheButtonsAndTheKeys) {
    const ClipMetadata a = addClip("CLIP-A", 100);
    QObject::connect(state.get(), &AppState::transitions,
                     [this](ToastEvent e) { toasts.push_back(e); });

    // To a loop: "Start loop" only; Shift+Return is not handled; Return starts the loop.
    state->cameraSwitch().requestTransition(TransitionTarget::loop(a));
    QQuickItem* screen = openStudio();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(child(screen, "instruction")->property("text").toString(),
              QStringLiteral("Line yourself up with the clip, then start the loop."));
    EXPECT_TRUE(child(screen, "startLoopButton")->isVisible());
    EXPECT_FALSE(child(screen, "goLiveButton")->isVisible());
    EXPECT_FALSE(child(screen, "goLiveAlignedButton")->isVisible());
    // For a loop target, Shift+Return is left unhandled, so the mode must still be Live.
    key(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(state->cameraSwitch().mode(), AppMode::Live);
    key(Qt::Key_Return);
    EXPECT_EQ(state->cameraSwitch().mode(), AppMode::Loop);
    EXPECT_EQ(state->cameraSwitch().activeClipId(), "CLIP-A");
    // Exactly one toast so far: Return raised Looping and nothing else.
    EXPECT_EQ(toasts, std::vector{ToastEvent::Looping});

    // To live while the loop plays: both go-live buttons; Shift+Return waits for the loop's end.
    state->cameraSwitch().requestTransition(TransitionTarget::live());
    // The screen is reloaded so that it reads the new live target from the start.
    screen = loadFile(QStringLiteral("studio/StudioScreen.qml"), QSize(400, 470));
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(child(screen, "instruction")->property("text").toString(),
              QStringLiteral("Line up with the loop, then cut to your live camera."));
    EXPECT_FALSE(child(screen, "startLoopButton")->isVisible());
    EXPECT_TRUE(child(screen, "goLiveButton")->isVisible());
    EXPECT_TRUE(child(screen, "goLiveAlignedButton")->isVisible());
    advance(std::chrono::milliseconds(500));
    // While the loop plays, Shift+Return only schedules the cut: a DeferredLive toast,
    // goLivePending set and the mode still Loop.
    key(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(toasts.back(), ToastEvent::DeferredLive);
    EXPECT_TRUE(state->cameraSwitch().goLivePending());
    EXPECT_EQ(state->cameraSwitch().mode(), AppMode::Loop);

    // Return carries the switch out now instead.
    state->cameraSwitch().cancelPendingGoLive();
    // The pending cut is cancelled and the telemetry log cleared first, so the checks below see
    // only what this Return produces.
    const auto toastsBefore = toasts.size();
    telemetryGate->events.clear();
    key(Qt::Key_Return);
    // Only the toasts added after this press are checked; none of them may be DeferredLive.
    for (std::size_t i = toastsBefore; i < toasts.size(); ++i) {
        EXPECT_NE(toasts[i], ToastEvent::DeferredLive) << "no deferred switch";
    }
    ASSERT_FALSE(telemetryGate->events.empty());
    // Each telemetry event is a name and a map of values; the last one must record a transition to
    // live made through the aligned path.
    EXPECT_EQ(telemetryGate->events.back().first, QStringLiteral("transition"));
    EXPECT_EQ(telemetryGate->events.back().second.value(QStringLiteral("to")),
              QStringLiteral("live"));
    EXPECT_EQ(telemetryGate->events.back().second.value(QStringLiteral("via")),
              QStringLiteral("aligned"));
}

TEST_F(StudioScreenTest, TheButtonsDoWhatTheKeysDo) {
    const ClipMetadata a = addClip("CLIP-A", 100);
    state->cameraSwitch().requestTransition(TransitionTarget::loop(a));
    QQuickItem* screen = openStudio();
    ASSERT_NE(screen, nullptr);
    // The button must take the same path as Return in the test above: the loop starts on CLIP-A.
    click(child(screen, "startLoopButton"));
    EXPECT_EQ(state->cameraSwitch().activeClipId(), "CLIP-A");

    state->cameraSwitch().requestTransition(TransitionTarget::live());
    screen = loadFile(QStringLiteral("studio/StudioScreen.qml"), QSize(400, 470));
    advance(std::chrono::milliseconds(500));
    click(child(screen, "goLiveAlignedButton"));
    // The aligned button acts like Shift+Return: the cut is scheduled, not made.
    EXPECT_TRUE(state->cameraSwitch().goLivePending());
}

TEST_F(StudioScreenTest, AClipDeletedWhileTheScreenWaitsIsNeverLooped) {
    const ClipMetadata a = addClip("CLIP-A", 100);
    state->cameraSwitch().requestTransition(TransitionTarget::loop(a));
    QQuickItem* screen = openStudio();
    ASSERT_NE(screen, nullptr);
    // The clip is removed after the screen has loaded. Return must then leave the camera live with
    // no active clip, not loop a clip that no longer exists.
    state->clipShelf().remove(a);
    settleAll();
    key(Qt::Key_Return);
    EXPECT_EQ(state->cameraSwitch().mode(), AppMode::Live);
    EXPECT_EQ(state->cameraSwitch().activeClipId(), std::nullopt);
}

TEST_F(StudioScreenTest, TheGhostIsTheFirstFrameOfTheLoopVariantMirroredWithTheCamera) {
    const ClipMetadata a = addClip("CLIP-A", 100, /*loopVariant=*/true, /*movie=*/true);
    state->cameraSwitch().requestTransition(TransitionTarget::loop(a));
    QQuickItem* screen = openStudio();
    ASSERT_NE(screen, nullptr);
    auto* ghost = child(screen, "ghost");
    // The ghost's source is the GhostStill that decodes its still image; the movie it was given
    // must be the clip's playback file.
    auto* feed = qobject_cast<GhostStill*>(ghost->property("source").value<QObject*>());
    ASSERT_NE(feed, nullptr);
    EXPECT_EQ(feed->movie().toLocalFile().toStdString(), clips->playbackURL(a).string());
    // The decode runs in the thread pool; its result comes back through the event loop.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(20000));
    QCoreApplication::processEvents();
    settle();
    ASSERT_TRUE(feed->loaded());
    EXPECT_TRUE(ghost->isVisible());
    // Frame 1 is the one shown at 0.05 s, fitted within 640 × 360.
    EXPECT_EQ(readFrameIndex(platform::ImageView::of(*feed->frame())), 1);
    EXPECT_LE(feed->frame()->width(), 640);
    EXPECT_TRUE(ghost->property("mirrored").toBool());
    // The ghost starts at 0.5, the middle of the slider's 0.2–0.8 range.
    EXPECT_DOUBLE_EQ(ghost->opacity(), 0.5);

    // The slider sets the opacity between 0.2 and 0.8; the mirror follows the one setting.
    auto* slider = child(screen, "ghostSlider");
    EXPECT_DOUBLE_EQ(slider->property("from").toDouble(), 0.2);
    EXPECT_DOUBLE_EQ(slider->property("to").toDouble(), 0.8);
    // Setting the slider value directly is enough to move the ghost's opacity to the same number.
    slider->setProperty("value", 0.8);
    EXPECT_DOUBLE_EQ(ghost->opacity(), 0.8);
    // Turning the preview mirror off unmirrors both the ghost and the whole studio card, since
    // both follow this one setting.
    screens->preview().setMirrorPreview(false);
    EXPECT_FALSE(ghost->property("mirrored").toBool());
    EXPECT_FALSE(child(screen, "studioCard")->property("mirrored").toBool());
}

TEST_F(StudioScreenTest, WithoutAClipConcernedThereIsNoGhostButTheSliderStays) {
    state->cameraSwitch().requestTransition(TransitionTarget::live());
    QQuickItem* screen = openStudio();
    ASSERT_NE(screen, nullptr);
    // With a live target no clip is involved, so the ghost stays hidden while the slider and the
    // go-live button remain.
    EXPECT_FALSE(child(screen, "ghost")->isVisible());
    EXPECT_TRUE(child(screen, "ghostSlider")->isVisible());
    EXPECT_TRUE(child(screen, "goLiveButton")->isVisible());
}

TEST_F(StudioScreenTest, TheGhostSliderIsTheKitsCoralSliderInBothAppearances) {
    const ClipMetadata a = addClip("CLIP-A", 100);
    state->cameraSwitch().requestTransition(TransitionTarget::loop(a));
    QQuickItem* screen = openStudio();
    ASSERT_NE(screen, nullptr);
    QQuickItem* slider = child(screen, "ghostSlider");
    EXPECT_EQ(accessibleName(slider), QStringLiteral("Ghost"));
    EXPECT_EQ(accessibleRole(slider), QAccessible::Slider);
    for (const auto appearance : {Palette::Appearance::Light, Palette::Appearance::Dark}) {
        SCOPED_TRACE(appearance == Palette::Appearance::Dark ? "dark" : "light");
        palette()->setAppearance(appearance);
        // The window is painted with the panel background, so the translucent track and the
        // anti-aliased edges blend against the colour the panel really shows.
        window_->setColor(palette()->panelBackground());  // as the panel draws it
        settle();
        // The paddings and the available size place the track's centre line in slider coordinates;
        // x fractions of width map to points along the track.
        const double left = slider->property("leftPadding").toDouble();
        const double width = slider->property("availableWidth").toDouble();
        const double y = slider->property("topPadding").toDouble() +
                         slider->property("availableHeight").toDouble() / 2;
        // At 0.5 between 0.2 and 0.8 the knob sits in the middle: coral before it, the
        // secondary text colour at 25 % after it.
        EXPECT_TRUE(near(pixel(slider, {left + width * 0.2, y}), palette()->coral(), 6));
        // Sampled 9 px above the track, off it, to get the colour the translucent part of the
        // track is composited over.
        const QColor behind = pixel(slider, {left + width * 0.8, y - 9});
        // over() blends the secondary text colour at 25 % onto that background, which is what the
        // track should look like past the knob; the tolerance is 6.
        EXPECT_TRUE(near(pixel(slider, {left + width * 0.8, y}),
                         over(palette()->textSecondary(), 0.25, behind), 6));
        // The knob is drawn in textPrimary in the dark appearance and in surface in the light one.
        const QColor knob = appearance == Palette::Appearance::Dark ? palette()->textPrimary()
                                                                    : palette()->surface();
        EXPECT_TRUE(near(pixel(slider, {left + width * 0.5, y}), knob, 6));
    }
}

TEST(GhostStill, ALateDecodeAfterTheGhostWentIsDropped) {
    // The scheduler given to GhostStill only stores the work in pending, so the test decides when
    // each decode runs and in what order.
    std::function<void()> pending;
    auto frame = std::shared_ptr<const platform::PixelBuffer>(
        platform::PixelBuffer::create(64, 36, 0xFF808080u));
    QString asked;
    auto ghost = std::make_unique<GhostStill>(
        [&](const QString& path) {
            asked = path;
            return frame;
        },
        [&](std::function<void()> work) { pending = std::move(work); });
    ghost->setMovie(QUrl::fromLocalFile(QStringLiteral("/clips/a_loop.mov")));
    ASSERT_TRUE(pending);
    // The ghost is destroyed before its work runs. Running the work afterwards must not reach the
    // destroyed object, yet the decode was still asked for the path.
    ghost.reset();
    pending();  // finishes after the screen closed
    QCoreApplication::processEvents();
    EXPECT_EQ(asked, QStringLiteral("/clips/a_loop.mov"));

    // Alive, and a newer movie asked for meanwhile: only the newer result counts.
    GhostStill alive([&](const QString&) { return frame; },
                     [&](std::function<void()> work) { pending = std::move(work); });
    QSignalSpy loaded(&alive, &GhostStill::loadedChanged);
    alive.setMovie(QUrl::fromLocalFile(QStringLiteral("/clips/a.mov")));
    // The first request's work is held back while a second movie is set, so its result arrives
    // after it has been superseded.
    auto first = std::move(pending);
    alive.setMovie(QUrl::fromLocalFile(QStringLiteral("/clips/b.mov")));
    first();
    QCoreApplication::processEvents();
    // The superseded result for a.mov is dropped, so nothing counts as loaded yet.
    EXPECT_FALSE(alive.loaded());
    pending();
    QCoreApplication::processEvents();
    EXPECT_TRUE(alive.loaded());
    // loadedChanged fired once, for b.mov only.
    EXPECT_EQ(loaded.count(), 1);
}

}  // namespace
}  // namespace velmora::test
