/*
 * Builds, for the UI tests, an AppState whose recorder, camera source, viewer mirror and extension
 * hub run over fake camera systems, a defaults file in the sandbox, and in-memory clip and state
 * stores; the Coordinator and ScreenModels sit on top of it. The constructor clears the shared
 * defaults and gives each fake camera system its devices. A test then calls make(), optionally
 * after changing updaterOptions or cameraAccessConfig, and may call qml() for an engine with the
 * model types registered. state, coordinator, screens and hub stay null until make() runs, so
 * qml(), settleAll() and any use of them must follow it.
 */
#pragma once

#include <gtest/gtest.h>

#include <QQmlEngine>

#include <filesystem>
#include <memory>
#include <string>

#include "Velmora/app/coordinator/Coordinator.h"
#include "Velmora/core/capture/CameraSource.h"
#include "Velmora/core/capture/RecordingEngine.h"
#include "Velmora/core/capture/ViewerMirror.h"
#include "Velmora/core/clips/ThumbnailProvider.h"
#include "Velmora/core/model/AppState.h"
#include "Velmora/extension/ExtensionServicesHub.h"
#include "Velmora/ui/RegisterModelTypes.h"
#include "Velmora/ui/ScreenModels.h"
#include "tests/Velmora/core/model/AppStateFixture.h"
#include "tests/Velmora/support/ExtensionTestBed.h"
#include "tests/Velmora/support/MemoryModelStores.h"
#include "tests/support/ChildProcess.h"

namespace velmora::uitest {

namespace fs = std::filesystem;
using apptest::FakeTelemetry;
using apptest::kDesk;
using apptest::kVirtualCamera;

// A clip record for the memory store.
inline ClipMetadata clipRecord(const std::string& id, std::int64_t createdAt,
                               std::optional<std::string> loopStyle = std::nullopt) {
    // Only the id, creation time and loop style vary between records; every other field is the
    // same for each record this helper makes.
    return ClipMetadata{id,    Date::fromUnix(createdAt), 62.4,        1280, 720, std::nullopt,
                        false, std::move(loopStyle),      std::nullopt};
}

// The model, its services and the screens' objects over memory stores, fake cameras and the
// scriptable daemon services, on the virtual clock, without the alive lock.
class ModelFixture : public testing::Test, public test::ExtensionTestBed {
protected:
    ModelFixture() {
        modelDefaults->removeAll();  // tests of one process share the sandbox
        // The source and the recorder both see the desk camera and prefer it; the mirror sees only
        // the virtual camera, whose uniqueID make() hands to ViewerMirror.
        sourceCameras->setDevices({kDesk});
        sourceCameras->setPreferred(kDesk);
        recorderCameras->setDevices({kDesk});
        recorderCameras->setPreferred(kDesk);
        mirrorCameras->setDevices({kVirtualCamera});
    }

    ~ModelFixture() override {
        // Teardown runs in dependency order. The engine goes first because qml() gave it state and
        // screens. Next go screens and coordinator, which hold *state. state goes last, since it
        // owns the hub that `hub` points into.
        engine.reset();
        screens.reset();
        coordinator.reset();
        state.reset();
    }

    // thumbnails: null for none. store: null for the memory store `clips`.
    void make(std::shared_ptr<ThumbnailProvider> thumbnails = nullptr,
              std::shared_ptr<ClipStore> store = nullptr) {
        // Must run before handOverInstaller() below, whose result the hub takes.
        makeInstaller();
        ExtensionLifecycle::Config lifecycle;
        lifecycle.bundle = platform::Bundle::fromInfo(installedRoot, {});
        lifecycle.userDefaults = modelDefaults;
        lifecycle.appGroupDefaults = suite;
        // The lifecycle sees the virtual camera as never in use and a fixed boot age of 4000
        // seconds, so results do not depend on the machine running the tests.
        lifecycle.isVirtualCameraInUse = [] { return false; };
        lifecycle.secondsSinceBoot = [] { return std::optional(4000.0); };
        auto hubOwned = std::make_unique<ExtensionServicesHub>(
            handOverInstaller(), lifecycle, std::make_unique<Updater>(main, updaterOptions), main,
            background);
        // The uninstaller works on the test's own folders and only records the Trash and the quit.
        Uninstaller::Options removal = Uninstaller::defaultOptions();
        removal.bundleRoot = installedRoot;
        removal.moveToTrash = [this](const fs::path& path) {
            trashed.push_back(path);
            return true;
        };
        removal.quit = [this] { ++quits; };
        hubOwned->enableUninstaller(std::move(removal));
        // A raw pointer is kept before ownership moves into AppState's services; it stays valid
        // only while state lives.
        hub = hubOwned.get();
        // With no store argument, clipStore falls back to the shared memory store `clips`, which
        // tests can fill with clipRecord() before or after make().
        state = std::make_unique<AppState>(
            main, AppState::Services{
                      .recorder = std::make_unique<RecordingEngine>(main, recorderCameras),
                      .cameraSource = std::make_shared<CameraSource>(sourceCameras, main),
                      .viewerMirror = std::make_unique<ViewerMirror>(mirrorCameras,
                                                                     kVirtualCamera.uniqueID, main),
                      .extension = std::move(hubOwned),
                      .userDefaults = modelDefaults,
                      .appGroupDefaults = suite,
                      .telemetry = telemetryGate,
                      .thumbnails = std::move(thumbnails),
                      .restyle = {},
                      .clipStore = store ? std::move(store) : clips,
                      .statePublisher = publisher,
                      .holdAliveLock = {},
                  });
        // Both the Coordinator and the ScreenModels take *state by reference, so they are built
        // after it and destroyed before it.
        coordinator = std::make_unique<Coordinator>(*state, main);
        screens = std::make_unique<ui::ScreenModels>(*state, main, *hub, cameraAccessConfig);
    }

    // An engine with the model registered; every warning it gives is kept.
    QQmlEngine& qml() {
        // Each call replaces the previous engine; warnings from every engine are appended to the
        // same vector, which nothing here clears.
        engine = std::make_unique<QQmlEngine>();
        // With standard-error output off, the warnings signal is the only place these messages go,
        // so a test can check the vector is empty.
        engine->setOutputWarningsToStandardError(false);
        QObject::connect(engine.get(), &QQmlEngine::warnings, engine.get(),
                         [this](const QList<QQmlError>& list) {
                             for (const auto& each : list) {
                                 warnings.push_back(each.toString().toStdString());
                             }
                         });
        ui::registerModelTypes(*engine, *state, *screens);
        return *engine;
    }

    void settleAll() {
        // Each round settles the fixture's own queue and then each service's queue, so work one
        // service posts for another can finish. A chain of more than three hand-offs may still be
        // pending afterwards; the final settle() drains what the last round posted.
        for (int i = 0; i < 3; ++i) {
            settle();
            state->recorder().settle();
            state->cameraSource().settle();
            state->viewerMirror().settle();
        }
        settle();
    }

    // Declared before `clips`, which is built from it, so member order guarantees it is
    // initialised first.
    const fs::path clipsFolder = test::sandbox() / "memory-clips";
    std::shared_ptr<test::FakeCameraSystem> sourceCameras =
        std::make_shared<test::FakeCameraSystem>();
    std::shared_ptr<test::FakeCameraSystem> recorderCameras =
        std::make_shared<test::FakeCameraSystem>();
    std::shared_ptr<test::FakeCameraSystem> mirrorCameras =
        std::make_shared<test::FakeCameraSystem>();
    // A JSON file in the sandbox that every test of the process shares, hence the removeAll() in
    // the constructor.
    std::shared_ptr<platform::Defaults> modelDefaults =
        std::make_shared<platform::Defaults>(test::sandbox() / "model-defaults.json");
    std::shared_ptr<FakeTelemetry> telemetryGate = std::make_shared<FakeTelemetry>();
    std::shared_ptr<test::MemoryClipStore> clips =
        std::make_shared<test::MemoryClipStore>(clipsFolder);
    std::shared_ptr<test::MemoryStatePublisher> publisher =
        std::make_shared<test::MemoryStatePublisher>();
    // What make() gives the updater and the setup guide's camera access; a fixture may change
    // them before.
    Updater::Options updaterOptions;
    CameraAccess::Config cameraAccessConfig;
    // Points into the hub that state owns; set by make(), null before it.
    ExtensionServicesHub* hub = nullptr;
    std::vector<fs::path> trashed;  // what the uninstaller moved to the Trash
    int quits = 0;                  // how often it quit the program
    // Owns the recorder, camera source, viewer mirror and extension hub through its Services.
    std::unique_ptr<AppState> state;
    std::unique_ptr<Coordinator> coordinator;
    std::unique_ptr<ui::ScreenModels> screens;
    std::unique_ptr<QQmlEngine> engine;
    std::vector<std::string> warnings;
};

}  // namespace velmora::uitest
