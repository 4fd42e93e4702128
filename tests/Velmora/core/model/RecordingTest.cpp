/*
 * Drives the Recording model through the shared AppStateOperationsTest fixture. It covers arming a
 * start, dropping it by cancelling or by leaving the Record screen, which property signals fire,
 * and how a chosen source camera is published. Each test moves the app with the fixture's helpers
 * (start, the menu watcher, settle, becomeClean, openWithCleanCamera). It then reads the
 * recorder's state case, the arming flag, the panel route and the shared state. Order matters:
 * arming is done while the camera feed is not yet clean, so the start has to wait for becomeClean.
 */
#include "Velmora/core/model/Recording.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <functional>

#include "tests/Velmora/core/model/AppStateFixture.h"

namespace velmora {
namespace {

using namespace apptest;

using Case = RecordingEngine::State::Case;
using RecordingTest = AppStateOperationsTest;

// The first half cancels while armed and expects cancel to disarm and send the panel back to Home,
// so a later clean image starts nothing. The second half arms on a feed that is not clean and
// expects recording to begin as soon as the feed turns clean.
TEST_F(RecordingTest, ArmedRecordingStartsOnTheFirstCleanImageUnlessDisarmed) {
    start();
    menu->open();
    settle();
    state->panel().setRoute(MenuRoute::Record);

    state->recording().arm();
    EXPECT_TRUE(state->recording().arming());
    EXPECT_TRUE(state->recorder().state().kind == Case::Ready);
    state->recording().cancel();
    EXPECT_FALSE(state->recording().arming());
    EXPECT_EQ(state->panel().route(), MenuRoute::Home);
    becomeClean();
    EXPECT_TRUE(state->recorder().state().kind == Case::Ready) << "a disarmed start stays off";

    // Armed while not clean, then clean: the recording starts.
    state->panel().setRoute(MenuRoute::Record);
    // Closing and reopening the menu, with a settle after each, comes before the assertion that
    // the feed is not clean. That keeps the arm below waiting instead of starting at once.
    menu->close();
    settle();
    menu->open();
    settle();
    ASSERT_FALSE(state->cameraSource().feedIsClean());
    state->recording().arm();
    state->recording().arm();  // armed already: nothing more
    becomeClean();
    EXPECT_FALSE(state->recording().arming());
    EXPECT_TRUE(state->recorder().state().kind == Case::Recording);

    // Here cancel stops a running recording rather than an armed start. After settling, the
    // recorder is Ready again and the clip library is still empty.
    state->recording().cancel();
    settle();
    EXPECT_TRUE(state->recorder().state().kind == Case::Ready);
    EXPECT_TRUE(ClipLibrary::all().empty()) << "a cancelled recording is discarded";
}

// Each Leave case is a different way off the Record screen. The loop reopens the menu and re-arms
// for each case, then closes the menu so the next case starts from a closed panel.
TEST_F(RecordingTest, LeavingTheRecordScreenDropsAnArmedStartButNotARecording) {
    struct Leave {
        const char* name;
        // The callback receives both the app state and the menu watcher, so a case can leave
        // either through the model or through the menu itself.
        std::function<void(AppState&, test::PanelWatch&)> leave;
    };
    const Leave cases[] = {
        {"another route",
         [](AppState& s, test::PanelWatch&) { s.panel().setRoute(MenuRoute::Library); }},
        {"the panel closes", [](AppState& s, test::PanelWatch&) { s.panel().setMenuOpen(false); }},
        {"the panel closes through the menu", [](AppState&, test::PanelWatch& m) { m.close(); }},
    };
    start();
    for (const Leave& c : cases) {
        SCOPED_TRACE(c.name);
        menu->open();
        settle();
        state->panel().setRoute(MenuRoute::Record);
        // The feed must not be clean here; otherwise arm would start a recording rather than leave
        // a start armed.
        ASSERT_FALSE(state->cameraSource().feedIsClean());
        state->recording().arm();
        ASSERT_TRUE(state->recording().arming());
        state->panel().setRoute(MenuRoute::Record);  // staying on the screen keeps it
        EXPECT_TRUE(state->recording().arming());
        c.leave(*state, *menu);
        EXPECT_FALSE(state->recording().arming());
        menu->close();
        settle();
    }

    // A recording already running goes on when the screen goes.
    openWithCleanCamera();
    state->panel().setRoute(MenuRoute::Record);
    state->recording().arm();
    ASSERT_TRUE(state->recorder().state().kind == Case::Recording);
    state->panel().setRoute(MenuRoute::Home);
    state->panel().setMenuOpen(false);
    settle();
    EXPECT_TRUE(state->recorder().state().kind == Case::Recording);
    state->recording().cancel();
    settle();
    EXPECT_TRUE(state->recorder().state().kind == Case::Ready);
}

// Each spy counts one signal. Arming twice emits armingChanged once and disarming twice emits it
// once more, because only a real flip of the flag is signalled.
TEST_F(RecordingTest, PropertiesSignalOnlyRealChanges) {
    start();
    Recording& recording = state->recording();
    QSignalSpy arming(&recording, &Recording::armingChanged);
    QSignalSpy camera(&recording, &Recording::selectedCameraUIDChanged);
    QSignalSpy index(&recording, &Recording::selectedCameraIndexChanged);
    QSignalSpy recorderState(&recording, &Recording::stateChanged);
    ASSERT_FALSE(state->cameraSource().feedIsClean());

    recording.disarm();
    EXPECT_EQ(arming.count(), 0) << "nothing was armed";
    recording.arm();
    recording.arm();
    EXPECT_EQ(arming.count(), 1);
    EXPECT_TRUE(recording.arming());
    recording.disarm();
    recording.disarm();
    EXPECT_EQ(arming.count(), 2);
    EXPECT_FALSE(recording.arming());

    // After start(), kDesk is the camera already selected, so selecting it again emits no camera,
    // index or state signal.
    recording.setSelectedCameraUID(QString::fromStdString(kDesk.uniqueID));
    settle();
    EXPECT_EQ(camera.count(), 0) << "the chosen camera already";
    EXPECT_EQ(index.count(), 0);
    EXPECT_EQ(recorderState.count(), 0);
    // Clearing the UID emits exactly one camera signal and one index signal, and the index becomes
    // -1.
    recording.setSelectedCameraUID(QString());
    settle();
    EXPECT_EQ(camera.count(), 1);
    EXPECT_EQ(index.count(), 1);
    EXPECT_EQ(recording.selectedCameraIndex(), -1);
}

// Unlike the signals, publishing happens on every set. Each choice, including the same camera
// again and none, adds one publisher write. It also writes sourceCameraUID into SharedState
// (nullopt for an empty UID) and posts the state.
TEST_F(RecordingTest, ChoosingTheSourceCameraPublishesIt) {
    const CameraDevice usb{"usb", "USB Camera"};
    recorderCameras->setDevices({kDesk, usb});
    start();

    const struct {
        const char* name;
        QString chosen;
        std::optional<std::string> published;
    } choices[] = {
        {"another camera", QStringLiteral("usb"), usb.uniqueID},
        // Chosen again from the picker, it is written again.
        {"the same camera", QStringLiteral("usb"), usb.uniqueID},
        {"none", QString(), std::nullopt},
    };
    for (const auto& c : choices) {
        SCOPED_TRACE(c.name);
        const int writes = statePublisher->writes;
        // Earlier posts are forgotten so that statePosted reflects only this choice.
        forgetPosts();
        state->recording().setSelectedCameraUID(c.chosen);
        EXPECT_EQ(statePublisher->writes, writes + 1);
        EXPECT_EQ(SharedState::read().sourceCameraUID, c.published);
        EXPECT_TRUE(statePosted());
    }
}

}  // namespace
}  // namespace velmora
