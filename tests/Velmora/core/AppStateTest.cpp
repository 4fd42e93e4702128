/*
 * Tests the application model against fakes: three fake camera systems, a fake extension service,
 * shared settings stores, and a main queue driven by a virtual clock. Each test builds the model
 * with make(), usually calls bootstrap(), and then drives it through setters and publish(). Work
 * passes between queues, so settle() has to run before the effects are checked. The checks read
 * the model's own getters and the exact bytes of the state file in the app group. They also check
 * the marker files that posted notifications leave under ".notify", whether the fake camera
 * sessions run, and what the settings stores hold.
 */
#include "Velmora/core/AppState.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Velmora/core/MainQueue.h"
#include "VelmoraShared/AppAliveLock.h"
#include "VelmoraShared/AppGroup.h"
#include "VelmoraShared/ClipLibrary.h"
#include "VelmoraShared/DarwinNotifier.h"
#include "platform/Defaults.h"
#include "platform/VirtualClock.h"
#include "tests/support/FakeCameraSystem.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using platform::CameraDevice;

// The source and recorder systems offer only the desk camera; the mirror system offers only this
// device, whose uniqueID make() also hands to ViewerMirror, so the mirror can find the device it
// is told to watch.
const CameraDevice kDesk{"desk", "Desk Camera"};
const CameraDevice kVirtualCamera{"5E1F0A2B-0001-4000-A000-7B3D9E4F6A02", "Velmora"};

// The installer and lifecycle as the model sees them, set by the test.
class FakeExtension final : public ExtensionServices {
public:
    // Read back through installed() and healthy(). Assigning these directly announces nothing, so
    // a test that flips them must publish (or otherwise prompt the model) before the change
    // counts; setHealthy announces instead.
    bool isInstalled = true;
    bool isHealthy = true;
    int refreshes = 0;
    // The isRecheck flag of each evaluate() call, in call order; bootstrap is expected to leave
    // exactly {false}.
    std::vector<bool> evaluations;
    // Whether "state.json" existed when each evaluation started.
    std::vector<bool> publishedBeforeEvaluation;

    [[nodiscard]] bool installed() const override { return isInstalled; }
    [[nodiscard]] bool healthy() const override { return isHealthy; }
    void refreshStatus() override { ++refreshes; }
    void evaluate(bool isRecheck) override {
        evaluations.push_back(isRecheck);
        // Recording whether the state file already exists shows whether the model published before
        // it asked for an evaluation.
        publishedBeforeEvaluation.push_back(fs::exists(AppGroup::stateFile()));
    }
    // Emits both signals, so the model reacts to the new health on its next turn with no publish
    // from the test.
    void setHealthy(bool healthy) {
        isHealthy = healthy;
        emit announced();
        emit lifecycleStateChanged();
    }
};

// Truncates or creates the file; empty bytes leave an empty file, which is enough for the clip
// store to list a clip's movie.
void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// nullopt only when the file cannot be opened, which the tests read as "no state file was
// written"; otherwise the whole contents, byte for byte.
std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A clip record with its (empty) movie, so the clip store lists it.
ClipMetadata storeClip(const std::string& id) {
    // Every field except the id is fixed, so two stored clips differ only by id.
    const ClipMetadata clip{id,          Date::fromUnix(1'700'000'000),
                            4.0,         1280,
                            720,         std::nullopt,
                            false,       std::nullopt,
                            std::nullopt};
    ClipLibrary::save(clip);
    writeFile(clip.movURL(), "");
    return clip;
}

class AppStateTest : public testing::Test {
protected:
    // Both the source and the recorder prefer the desk camera, so a session they start has the
    // desk camera as its input (checked at 781).
    AppStateTest() {
        sourceCameras->setDevices({kDesk});
        sourceCameras->setPreferred(kDesk);
        recorderCameras->setDevices({kDesk});
        recorderCameras->setPreferred(kDesk);
        mirrorCameras->setDevices({kVirtualCamera});
    }

    void make() {
        // The raw pointer is kept before ownership moves into Services. It stays valid only while
        // `state` lives, and each make() replaces it along with the model.
        auto fake = std::make_unique<FakeExtension>();
        extension = fake.get();
        AppState::Services services{
            .recorder = std::make_unique<RecordingEngine>(mainQueue, recorderCameras),
            .cameraSource = std::make_shared<CameraSource>(sourceCameras, mainQueue),
            .viewerMirror =
                std::make_unique<ViewerMirror>(mirrorCameras, kVirtualCamera.uniqueID, mainQueue),
            .extension = std::move(fake),
            .userDefaults = userDefaults,
            .appGroupDefaults = AppGroup::defaults(),
        };
        // The settings stores outlive the model, so values stored by one model are what the next
        // make() loads.
        state = std::make_unique<AppState>(mainQueue, std::move(services));
    }

    // Main-queue work and the services' queues, in the order they hand work on: the recorder's
    // news reaches the model on the main queue, whose demands reach the cameras' queues.
    void settle() {
        mainQueue.runDue();
        state->recorder().settle();
        mainQueue.runDue();
        state->cameraSource().settle();
        state->viewerMirror().settle();
        // Running the main queue after each drain lets news from one service reach the model
        // before the next service's queue is drained; the last run takes what the camera queues
        // sent back.
        mainQueue.runDue();
    }

    [[nodiscard]] bool cameraRunning() const {
        // False both before any session exists and while one exists but is stopped.
        const auto session = sourceCameras->session();
        return session && session->running();
    }
    [[nodiscard]] bool mirrorRunning() const {
        const auto session = mirrorCameras->session();
        return session && session->running();
    }

    // A posted notification shows as a file named after it in ".notify" under the app group
    // container. The tests check whether that file exists, and forgetPosts() deletes it so that
    // each step sees only its own posts.
    static fs::path postMark(const std::string& name) {
        return AppGroup::containerURL() / ".notify" / name;
    }
    static bool statePosted() {
        return fs::exists(postMark(DarwinNotifier::stateChangedNotification()));
    }
    static bool liveFXPosted() {
        return fs::exists(postMark(DarwinNotifier::liveFXChangedNotification()));
    }
    static void forgetPosts() {
        fs::remove(postMark(DarwinNotifier::stateChangedNotification()));
        fs::remove(postMark(DarwinNotifier::liveFXChangedNotification()));
    }
    // nullopt when no state file exists, so the tests can assert that no publish happened.
    static std::optional<std::string> stateBytes() { return readFile(AppGroup::stateFile()); }

    // The virtual clock only moves when a test advances it; the loop start time is compared with
    // clock->now().
    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    MainQueue mainQueue{clock};
    std::shared_ptr<test::FakeCameraSystem> sourceCameras =
        std::make_shared<test::FakeCameraSystem>();
    std::shared_ptr<test::FakeCameraSystem> recorderCameras =
        std::make_shared<test::FakeCameraSystem>();
    std::shared_ptr<test::FakeCameraSystem> mirrorCameras =
        std::make_shared<test::FakeCameraSystem>();
    std::shared_ptr<platform::Defaults> userDefaults =
        platform::Defaults::open("com.qelvarn.velmora");
    std::unique_ptr<AppState> state;
    FakeExtension* extension = nullptr;
};

TEST_F(AppStateTest, BootstrapRestoresFromTheStateFileAndPublishesTheExactState) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;  // none: no file
        AppMode mode;
        std::optional<std::string> activeClipId;
        std::int64_t revision;
        std::string written;
    };
    const std::string passthrough = R"({"mode":"passthrough","appWantsLiveMonitor":false})";
    // Every rejected or non-loop case falls back to Live and writes the same passthrough bytes.
    // The revision is kept where the file had a readable one: "deleted clip" keeps 3, "passthrough
    // keeps its revision" keeps 4, while "wrong type" gets 0. For the loop case, the unknown
    // "extra" and the stored sourceCameraUID are dropped, appWantsLiveMonitor becomes false and
    // revision 7 is kept.
    const std::vector<Case> cases{
        {"missing file", std::nullopt, AppMode::Live, std::nullopt, 0, passthrough},
        {"corrupt file", "{\"mode\":\"loop\",", AppMode::Live, std::nullopt, 0, passthrough},
        {"wrong type", R"({"mode":"loop","activeClipId":7,"activeClipRevision":5})", AppMode::Live,
         std::nullopt, 0, passthrough},
        {"deleted clip",
         R"({"mode":"loop","activeClipId":"GONE","appWantsLiveMonitor":true,"activeClipRevision":3})",
         AppMode::Live, std::nullopt, 3, passthrough},
        {"clip id that leaves the clips folder",
         R"({"mode":"loop","activeClipId":"../clips/CLIP-A"})", AppMode::Live, std::nullopt, 0,
         passthrough},
        {"loop without clip", R"({"mode":"loop","appWantsLiveMonitor":false})", AppMode::Live,
         std::nullopt, 0, passthrough},
        {"passthrough keeps its revision",
         R"({"mode":"passthrough","activeClipId":"CLIP-A","activeClipRevision":4})", AppMode::Live,
         std::nullopt, 4, passthrough},
        {"loop on an existing clip",
         R"({"mode":"loop","activeClipId":"CLIP-A","sourceCameraUID":"old","appWantsLiveMonitor":true,"activeClipRevision":7,"extra":1})",
         AppMode::Loop, "CLIP-A", 7,
         R"({"mode":"loop","activeClipId":"CLIP-A","appWantsLiveMonitor":false,"activeClipRevision":7})"},
    };
    storeClip("CLIP-A");
    // Advancing first keeps a loop start time taken from the clock apart from the clock's starting
    // value.
    clock->advance(std::chrono::seconds(42));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no state file and no posts, since the previous case's bootstrap
        // wrote both.
        fs::remove(AppGroup::stateFile());
        forgetPosts();
        if (c.stored) {
            writeFile(AppGroup::stateFile(), *c.stored);
        }
        make();
        // Before bootstrap the model reports Idle, whatever the file holds.
        EXPECT_EQ(state->mode(), AppMode::Idle);

        state->bootstrap();

        EXPECT_EQ(state->mode(), c.mode);
        EXPECT_EQ(state->activeClipId(), c.activeClipId);
        EXPECT_EQ(state->activeClipRevision(), c.revision);
        EXPECT_EQ(state->loopStartTime(),
                  c.mode == AppMode::Loop ? std::optional(clock->now()) : std::nullopt);
        EXPECT_EQ(stateBytes(), c.written);
        EXPECT_TRUE(statePosted());
        ASSERT_EQ(state->clips().size(), 1U);
        EXPECT_EQ(state->clips()[0].id, "CLIP-A");
        // Bootstrap refreshes the extension's status once, evaluates once as a first check (not a
        // recheck), and by then the state file has already been written.
        EXPECT_EQ(extension->refreshes, 1);
        EXPECT_EQ(extension->evaluations, std::vector<bool>{false});
        EXPECT_EQ(extension->publishedBeforeEvaluation, std::vector<bool>{true});
        // Queued work is run while the model is alive, and the model is destroyed before the next
        // case creates another.
        settle();
        state.reset();
    }
}

TEST_F(AppStateTest, CreationLoadsStoredSettingsTakesTheAliveLockAndWritesNothing) {
    userDefaults->set(AppState::kPipHiddenKey, true);
    userDefaults->set(AppState::kPinnedClipIdKey, "PINNED");
    AppGroup::defaults()->set(LiveFXConfig::Key::effect, "lag");
    AppGroup::defaults()->set(LiveFXConfig::Key::intensity, 0.8);
    const HotkeyBinding menuKeys{46, HotkeyBinding::kControl, QStringLiteral("⌃M")};
    userDefaults->set(HotkeyStore::key(HotkeyAction::Menu), *menuKeys.encoded());
    // The lock is not held before creation, so the true result after make() shows that creation
    // took it.
    EXPECT_FALSE(AppAliveLock::appIsRunning());

    make();
    settle();

    EXPECT_TRUE(AppAliveLock::appIsRunning());
    EXPECT_TRUE(state->pipHidden());
    EXPECT_EQ(state->pinnedClipId(), "PINNED");
    EXPECT_EQ(state->liveFX().effect, LiveFXEffect::Lag);
    EXPECT_DOUBLE_EQ(state->liveFX().intensity, 0.8);
    EXPECT_EQ(state->hotkeys().binding(HotkeyAction::Menu), menuKeys);
    EXPECT_EQ(state->route(), MenuRoute::Home);
    EXPECT_EQ(state->transitionTarget(), TransitionTarget::live());
    EXPECT_FALSE(state->menuOpen());
    EXPECT_FALSE(stateBytes().has_value());
    EXPECT_FALSE(statePosted());
    EXPECT_FALSE(liveFXPosted());
    EXPECT_FALSE(cameraRunning());
    EXPECT_TRUE(extension->evaluations.empty());
}

TEST_F(AppStateTest, CreationGivesTheRecorderTheStoredLoopStyle) {
    // A missing value and unrecognised text ("bounce") both fall back to Pingpong, while "freeze"
    // is read as SimulatedLag.
    const std::vector<std::pair<std::optional<std::string>, LoopStyle>> cases{
        {std::nullopt, LoopStyle::Pingpong}, {"pingpong", LoopStyle::Pingpong},
        {"smooth", LoopStyle::Smooth},       {"lag", LoopStyle::SimulatedLag},
        {"freeze", LoopStyle::SimulatedLag}, {"bounce", LoopStyle::Pingpong},
    };
    for (const auto& [stored, style] : cases) {
        SCOPED_TRACE(stored.value_or("(none)"));
        if (stored) {
            userDefaults->set(AppState::kLoopStyleKey, *stored);
        } else {
            userDefaults->remove(AppState::kLoopStyleKey);
        }
        make();
        EXPECT_EQ(state->recorder().loopStyle(), style);
        EXPECT_EQ(state->storedLoopStyle(), style);
        state.reset();
    }
}

TEST_F(AppStateTest, CreationRemovesAStoredEffectThatIsNoEffectAndAnnouncesIt) {
    struct Case {
        const char* name;
        nlohmann::json stored;
        bool removed;
    };
    // Only a string that names no effect is removed and announced, with a case-sensitive match:
    // "Lag" is removed although "lag" loads as an effect elsewhere. A non-string value stays
    // stored. The model's liveFX then equals a fresh load of what remains.
    const std::vector<Case> cases{
        {"unknown text", "sparkle", true},
        {"case differs", "Lag", true},
        {"known effect", "bitrate", false},
        {"not a string", 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forgetPosts();
        AppGroup::defaults()->set(LiveFXConfig::Key::effect, c.stored);
        make();
        EXPECT_EQ(AppGroup::defaults()->contains(LiveFXConfig::Key::effect), !c.removed);
        EXPECT_EQ(liveFXPosted(), c.removed);
        EXPECT_EQ(state->liveFX(), LiveFXConfig::load(AppGroup::defaults().get()));
        EXPECT_FALSE(statePosted());
        state.reset();
    }
}

TEST_F(AppStateTest, AFailedWriteIsLoggedPostsNothingAndStillAppliesTheCameraDemand) {
    make();
    state->bootstrap();
    settle();
    // A folder that is not empty cannot be replaced by the new file.
    fs::remove(AppGroup::stateFile());
    // A non-empty directory now stands where the state file goes, so writing the new file fails.
    fs::create_directories(AppGroup::stateFile());
    writeFile(AppGroup::stateFile() / "keep", "x");
    forgetPosts();
    state->setMenuOpen(true);

    testing::internal::CaptureStderr();
    state->publish();
    const std::string log = testing::internal::GetCapturedStderr();
    settle();

    // The log starts with this prefix and holds exactly one newline, so the failure is logged as a
    // single line.
    EXPECT_EQ(log.rfind("Velmora: failed to publish SharedState: ", 0), 0U) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_FALSE(statePosted());
    // The open panel still starts the camera although nothing was written or posted.
    EXPECT_TRUE(cameraRunning());

    // The next publish writes the full state again.
    fs::remove_all(AppGroup::stateFile());
    state->publish();
    EXPECT_EQ(stateBytes(),
              R"({"mode":"passthrough","sourceCameraUID":"desk","appWantsLiveMonitor":true})");
    EXPECT_TRUE(statePosted());
}

TEST_F(AppStateTest, EveryPublishWritesTheWholeFileAndPostsAlsoWhenNothingChanged) {
    make();
    state->bootstrap();
    settle();
    // Two rounds with identical state: each one writes the whole file again and posts again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        fs::remove(AppGroup::stateFile());
        forgetPosts();
        state->publish();
        EXPECT_EQ(stateBytes(),
                  R"({"mode":"passthrough","sourceCameraUID":"desk","appWantsLiveMonitor":false})");
        EXPECT_TRUE(statePosted());
    }
}

TEST_F(AppStateTest, CameraDemandFollowsThePanelAndARecordingWithoutAPublish) {
    make();
    state->bootstrap();
    settle();
    EXPECT_FALSE(cameraRunning());

    state->setMenuOpen(true);
    state->publish();
    settle();
    EXPECT_TRUE(cameraRunning());
    EXPECT_EQ(sourceCameras->session()->input(), kDesk.uniqueID);

    state->setMenuOpen(false);
    state->publish();
    settle();
    EXPECT_FALSE(cameraRunning());

    // The recorder's state alone switches the camera: no publish, no file written.
    fs::remove(AppGroup::stateFile());
    state->recorder().start();
    settle();
    EXPECT_TRUE(cameraRunning());
    state->recorder().stop(true);
    settle();
    EXPECT_FALSE(cameraRunning());
    EXPECT_FALSE(stateBytes().has_value());
}

TEST_F(AppStateTest, ViewersMirrorRunsOnlyWhenEveryConditionHolds) {
    struct Case {
        const char* name;
        bool menuOpen = true;
        MenuRoute route = MenuRoute::Home;
        bool pipHidden = false;
        bool installed = true;
        bool healthy = true;
        bool mirrors = true;
    };
    const std::vector<Case> cases{
        {.name = "all hold"},
        {.name = "panel closed", .menuOpen = false, .mirrors = false},
        {.name = "library route", .route = MenuRoute::Library, .mirrors = false},
        {.name = "onboarding route", .route = MenuRoute::Onboarding, .mirrors = false},
        {.name = "picture in picture hidden", .pipHidden = true, .mirrors = false},
        {.name = "not installed", .installed = false, .mirrors = false},
        {.name = "restart needed", .healthy = false, .mirrors = false},
        {.name = "all hold again"},
    };
    // One model runs through all cases in order. Every case sets every condition, so nothing
    // carries over from the case before, and "all hold again" shows the mirror restarts after
    // being stopped.
    make();
    state->bootstrap();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state->setMenuOpen(c.menuOpen);
        state->setRoute(c.route);
        state->setPipHidden(c.pipHidden);
        // Direct assignments announce nothing; the publish below is what makes the model read them
        // again.
        extension->isInstalled = c.installed;
        extension->isHealthy = c.healthy;
        state->publish();
        settle();
        EXPECT_EQ(mirrorRunning(), c.mirrors);
    }
}

TEST_F(AppStateTest, MirrorFollowsRoutePictureInPictureAndLifecycleWithoutAPublish) {
    make();
    state->bootstrap();
    state->setMenuOpen(true);
    state->publish();
    settle();
    ASSERT_TRUE(mirrorRunning());
    // With the file gone, its absence at the end proves that every change below took effect
    // without a publish.
    fs::remove(AppGroup::stateFile());

    state->setRoute(MenuRoute::Settings);
    settle();
    EXPECT_FALSE(mirrorRunning());
    state->setRoute(MenuRoute::Home);
    settle();
    EXPECT_TRUE(mirrorRunning());

    // Applied at once, not on a later turn.
    state->setPipHidden(true);
    // Only the mirror's own queue is drained, not the main queue, so the hide or show must already
    // have been handed over inside setPipHidden.
    state->viewerMirror().settle();
    EXPECT_FALSE(mirrorRunning());
    EXPECT_TRUE(userDefaults->boolValue(AppState::kPipHiddenKey));
    state->setPipHidden(false);
    state->viewerMirror().settle();
    EXPECT_TRUE(mirrorRunning());
    // Showing again stores false rather than removing the key.
    EXPECT_TRUE(userDefaults->contains(AppState::kPipHiddenKey));
    EXPECT_FALSE(userDefaults->boolValue(AppState::kPipHiddenKey));

    extension->setHealthy(false);
    settle();
    EXPECT_FALSE(mirrorRunning());
    extension->setHealthy(true);
    settle();
    EXPECT_TRUE(mirrorRunning());
    EXPECT_FALSE(stateBytes().has_value());
}

TEST_F(AppStateTest, ServiceChangesAreAnnouncedAsModelChangesOnALaterTurn) {
    make();
    settle();
    QSignalSpy changes(state.get(), &AppState::changed);

    // The recorder's change is forwarded through the main queue, so no signal arrives until the
    // queue runs.
    state->recorder().setSelectedCameraUID(std::string("other"));
    EXPECT_EQ(changes.count(), 0);
    mainQueue.runDue();
    EXPECT_GE(changes.count(), 1);

    changes.clear();
    // One announcement from the extension gives exactly one model change, again only on the next
    // turn.
    emit extension->announced();
    EXPECT_EQ(changes.count(), 0);
    mainQueue.runDue();
    EXPECT_EQ(changes.count(), 1);

    // A forwarded change still queued when the model goes never touches it (the sanitizers
    // would see that).
    emit extension->announced();
    state.reset();
    // runDue() returns how many queued items ran: the forwarded change still runs after the model
    // is gone, and it must not touch the destroyed model.
    EXPECT_EQ(mainQueue.runDue(), 1);
}

}  // namespace
}  // namespace velmora
