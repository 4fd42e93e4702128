#pragma once

#include "Velmora/core/model/AppState.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Velmora/app/coordinator/Coordinator.h"
#include "Velmora/runtime/MainQueue.h"
#include "VelmoraShared/AppAliveLock.h"
#include "VelmoraShared/AppGroup.h"
#include "VelmoraShared/ClipLibrary.h"
#include "VelmoraShared/DarwinNotifier.h"
#include "VelmoraShared/SharedState.h"
#include "platform/Defaults.h"
#include "platform/FileLock.h"
#include "tests/Velmora/support/PanelWatch.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FakeCameraSystem.h"
#include "tests/support/VirtualClock.h"

// The model with fake extension services, telemetry and panel, on the virtual clock.
namespace velmora::apptest {

namespace fs = std::filesystem;
using platform::CameraDevice;

inline const CameraDevice kDesk{"desk", "Desk Camera"};
inline const CameraDevice kVirtualCamera{"5E1F0A2B-0001-4000-A000-7B3D9E4F6A02", "Velmora"};

// The installer and lifecycle as the model sees them, set by the test.
class FakeExtension final : public ExtensionServices {
public:
    bool isInstalled = true;
    bool isHealthy = true;
    bool needsRestart = false;
    std::optional<std::string> activated = "30";
    int refreshes = 0;
    std::vector<bool> evaluations;
    // Whether "state.json" existed when each evaluation started.
    std::vector<bool> publishedBeforeEvaluation;

    [[nodiscard]] bool installed() const override { return isInstalled; }
    [[nodiscard]] bool healthy() const override { return isHealthy; }
    [[nodiscard]] bool restartNeeded() const override { return needsRestart; }
    [[nodiscard]] std::optional<std::string> activatedVersion() const override { return activated; }
    void refreshStatus() override { ++refreshes; }
    void evaluate(bool isRecheck) override {
        evaluations.push_back(isRecheck);
        publishedBeforeEvaluation.push_back(fs::exists(AppGroup::stateFile()));
    }
    void setHealthy(bool healthy) {
        isHealthy = healthy;
        emit announced();
        emit lifecycleStateChanged();
    }
};

// The telemetry gate, open: records every event.
class FakeTelemetry final : public Telemetry {
public:
    std::vector<std::pair<QString, TelemetryProperties>> events;
    // Every setEnabled, in order.
    std::vector<bool> enabledCalls;

    [[nodiscard]] bool isEnabled() const override { return enabled_; }
    void setEnabled(bool enabled) override {
        enabledCalls.push_back(enabled);
        enabled_ = enabled;
    }
    void capture(const QString& event, const TelemetryProperties& properties) override {
        events.emplace_back(event, properties);
    }
    void reportError(const QString& /*name*/, const TelemetryProperties& /*properties*/) override {}
    [[nodiscard]] QString appVersion() const override { return QStringLiteral("0+0"); }

private:
    bool enabled_ = true;
};

// The loop restyle: remembers each request until the test answers it.
struct PendingRestyle {
    std::vector<std::pair<ClipMetadata, LoopStyle>> calls;
    std::vector<ClipShelf::RestyleDone> answers;

    // Answers the oldest open request, as the restyle does: on the main queue.
    void answer(MainQueue& mainQueue, std::optional<ClipMetadata> result) {
        ASSERT_FALSE(answers.empty());
        auto done = std::move(answers.front());
        answers.erase(answers.begin());
        mainQueue.async([done = std::move(done), result = std::move(result)] { done(result); });
    }
};

using test::PanelWatch;

// The container's "state.json" and notifications, counting the writes.
class CountingStatePublisher final : public StatePublisher {
public:
    [[nodiscard]] SharedState read() const override { return container_->read(); }
    void write(const SharedState& state) override {
        ++writes;
        container_->write(state);
    }
    void post(std::string_view name) override { container_->post(name); }

    int writes = 0;

private:
    const std::shared_ptr<StatePublisher> container_ = StatePublisher::container();
};

inline void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A clip record with its (empty) movie, so the clip store lists it.
inline ClipMetadata storeClip(const std::string& id) {
    const ClipMetadata clip{id,          Date::fromUnix(1'700'000'000),
                            4.0,         1280,
                            720,         std::nullopt,
                            false,       std::nullopt,
                            std::nullopt};
    ClipLibrary::save(clip);
    writeFile(clip.movURL(), "");
    return clip;
}

// The marks the container's notifications leave, and "state.json" as stored.
inline fs::path postMark(const std::string& name) {
    return AppGroup::containerURL() / ".notify" / name;
}
inline bool statePosted() {
    return fs::exists(postMark(DarwinNotifier::stateChangedNotification()));
}
inline bool liveFXPosted() {
    return fs::exists(postMark(DarwinNotifier::liveFXChangedNotification()));
}
inline void forgetPosts() {
    fs::remove(postMark(DarwinNotifier::stateChangedNotification()));
    fs::remove(postMark(DarwinNotifier::liveFXChangedNotification()));
}
inline std::optional<std::string> stateBytes() {
    return readFile(AppGroup::stateFile());
}

// The mode written to "state.json" and its live-monitor demand.
inline std::pair<SharedState::Mode, bool> written() {
    const SharedState stored = SharedState::read();
    return {stored.mode, stored.appWantsLiveMonitor};
}
inline std::pair<SharedState::Mode, bool> loopWarm() {
    return {SharedState::Mode::Loop, true};
}
inline std::pair<SharedState::Mode, bool> loopCold() {
    return {SharedState::Mode::Loop, false};
}
inline std::pair<SharedState::Mode, bool> liveCold() {
    return {SharedState::Mode::Passthrough, false};
}
// A "transition" event's properties.
inline TelemetryProperties via(const char* to, const char* how) {
    return {{QStringLiteral("to"), QString::fromLatin1(to)},
            {QStringLiteral("via"), QString::fromLatin1(how)}};
}

class AppStateTest : public testing::Test {
protected:
    AppStateTest() {
        // The tests of one process share its sandbox: each starts on an empty App Group container
        // (clips, "state.json", the alive lock's file) and empty stores.
        std::error_code ec;
        fs::remove_all(AppGroup::containerURL(), ec);
        AppGroup::defaults()->removeAll();
        sourceCameras->setDevices({kDesk});
        sourceCameras->setPreferred(kDesk);
        recorderCameras->setDevices({kDesk});
        recorderCameras->setPreferred(kDesk);
        mirrorCameras->setDevices({kVirtualCamera});
    }

    void make() {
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
            .telemetry = telemetry,
            .thumbnails = thumbnails,
            .restyle =
                [pending = restyle](const ClipMetadata& clip, LoopStyle style,
                                    ClipShelf::RestyleDone done) {
                    pending->calls.emplace_back(clip, style);
                    pending->answers.push_back(std::move(done));
                },
            // The App Group container of the test's sandbox.
            .clipStore = nullptr,
            .statePublisher = statePublisher,
            .holdAliveLock = [this] { holdAliveLock(); },
        };
        state = std::make_unique<AppState>(mainQueue, std::move(services));
        coordinator = std::make_unique<Coordinator>(*state, mainQueue);
    }

    ~AppStateTest() override {
        coordinator.reset();
        state.reset();
        if (aliveLock >= 0) {
            platform::FileLock::close(aliveLock);
        }
    }

    // The alive lock as the program holds it, but only as long as this test: the process-wide
    // lock would outlive the test's container.
    void holdAliveLock() {
        if (aliveLock < 0) {
            aliveLock = platform::FileLock::open(AppGroup::containerURL() / "app.alive.lock", true);
            if (aliveLock >= 0 && !platform::FileLock::tryLockExclusive(aliveLock)) {
                platform::FileLock::close(aliveLock);
                aliveLock = -1;
            }
        }
    }

    // Main-queue work and the services' queues, in the order they hand work on: the recorder's
    // news reaches the model on the main queue, whose demands reach the cameras' queues.
    void settle() {
        mainQueue.runDue();
        state->recorder().settle();
        mainQueue.runDue();
        state->cameraSource().settle();
        state->viewerMirror().settle();
        mainQueue.runDue();
    }

    [[nodiscard]] bool cameraRunning() const {
        const auto session = sourceCameras->session();
        return session && session->running();
    }
    [[nodiscard]] bool mirrorRunning() const {
        const auto session = mirrorCameras->session();
        return session && session->running();
    }

    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    MainQueue mainQueue{clock};
    std::shared_ptr<test::FakeCameraSystem> sourceCameras =
        std::make_shared<test::FakeCameraSystem>();
    std::shared_ptr<test::FakeCameraSystem> recorderCameras =
        std::make_shared<test::FakeCameraSystem>();
    std::shared_ptr<test::FakeCameraSystem> mirrorCameras =
        std::make_shared<test::FakeCameraSystem>();
    // The program's defaults, in a file of this test's own.
    std::shared_ptr<platform::Defaults> userDefaults = std::make_shared<platform::Defaults>(
        test::sandbox() /
        (std::string(testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) +
         "." + testing::UnitTest::GetInstance()->current_test_info()->name() + ".defaults.json"));
    std::shared_ptr<FakeTelemetry> telemetry = std::make_shared<FakeTelemetry>();
    std::shared_ptr<ThumbnailProvider> thumbnails = std::make_shared<ThumbnailProvider>(mainQueue);
    std::shared_ptr<PendingRestyle> restyle = std::make_shared<PendingRestyle>();
    std::shared_ptr<CountingStatePublisher> statePublisher =
        std::make_shared<CountingStatePublisher>();
    std::unique_ptr<AppState> state;
    std::unique_ptr<Coordinator> coordinator;
    FakeExtension* extension = nullptr;
    int aliveLock = -1;  // the descriptor holding the alive lock, or -1
};

// MARK: - Switching between live and loop

using namespace std::chrono_literals;

// A clip whose loop lasts loopSeconds, created at the given second (later is newer).
inline ClipMetadata storeLoopClip(const std::string& id, std::optional<double> loopSeconds,
                                  std::int64_t createdAt = 1'700'000'000) {
    const ClipMetadata clip{
        id,         Date::fromUnix(createdAt), 4.0, 1280, 720, std::nullopt, false, std::nullopt,
        loopSeconds};
    ClipLibrary::save(clip);
    writeFile(clip.movURL(), "");
    return clip;
}

class AppStateTransitionTest : public AppStateTest {
protected:
    // A started model with the clips stored so far, live, with a panel and a toast listener.
    void start() {
        fs::remove(AppGroup::stateFile());
        make();
        // The panel opens on the home screen, as once the first run is done.
        userDefaults->set(PanelState::kDidCompleteOnboardingKey, true);
        state->bootstrap();
        menu = std::make_shared<PanelWatch>(state->panel());
        toasts.clear();
        telemetry->events.clear();
        QObject::connect(state.get(), &AppState::transitions,
                         [this](ToastEvent event) { toasts.push_back(event); });
        settle();
    }
    void advance(platform::Nanos by) {
        clock->advance(by);
        settle();
    }
    // Bright, steady frames into the program's running camera until its feed is clean.
    void becomeClean() {
        const auto frame = platform::PixelBuffer::create(640, 480, 0xFF808080u);
        bool clean = false;
        const auto watch =
            QObject::connect(&state->cameraSource(), &CameraSource::feedIsCleanChanged,
                             [&clean](bool value) { clean = clean || value; });
        // A finished switch may stop the camera at once, so frames stop at the clean verdict.
        for (int i = 0; i < 12 && !clean; ++i) {
            const auto session = sourceCameras->session();
            ASSERT_TRUE(session && session->pushFrame(platform::ImageView::of(*frame)));
            settle();
        }
        QObject::disconnect(watch);
        ASSERT_TRUE(clean);
    }

    std::shared_ptr<PanelWatch> menu;
    std::vector<ToastEvent> toasts;
};

// The transition fixture with the helpers of the tests that work on clips, recordings and keys.
class AppStateOperationsTest : public AppStateTransitionTest {
protected:
    [[nodiscard]] std::optional<ClipMetadata> listed(const std::string& id) const {
        const auto& clips = state->clipShelf().clips();
        const auto found = std::ranges::find(clips, id, &ClipMetadata::id);
        return found == clips.end() ? std::nullopt : std::optional(*found);
    }
    [[nodiscard]] std::vector<QString> eventNames() const {
        std::vector<QString> names;
        for (const auto& event : telemetry->events) {
            names.push_back(event.first);
        }
        return names;
    }
    static TelemetryProperties props(
        std::initializer_list<std::pair<const char*, const char*>> kv) {
        TelemetryProperties out;
        for (const auto& [key, value] : kv) {
            out.insert(QString::fromLatin1(key), QString::fromLatin1(value));
        }
        return out;
    }
    static bool posted(const std::string& name) { return fs::exists(postMark(name)); }
    // Opens the panel (the camera runs) and lets the camera give a clean image.
    void openWithCleanCamera() {
        menu->open();
        settle();
        becomeClean();
    }
    // Records for about a second through the recorder the model owns.
    void recordASecond() {
        for (int i = 0; i < 30; ++i) {
            const auto session = sourceCameras->session();
            const auto frame = platform::PixelBuffer::create(640, 480, 0xFF808080u);
            ASSERT_TRUE(session && session->pushFrame(platform::ImageView::of(*frame)));
            advance(std::chrono::nanoseconds(1'000'000'000 / 30));
        }
    }
};

}  // namespace velmora::apptest
