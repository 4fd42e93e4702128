// The cameras the settings and the record screen offer, on the real graph: while the panel is
// open the list follows cameras as PipeWire adds and removes them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QTest>

#include <memory>
#include <optional>
#include <string>

#include "Velmora/app/coordinator/Coordinator.h"
#include "Velmora/core/model/AppState.h"
#include "Velmora/core/model/CameraListModel.h"
#include "Velmora/runtime/MainQueue.h"
#include "VelmoraShared/AppGroup.h"
#include "platform/Defaults.h"
#include "platform/pipewire/PipeWireCameraSystem.h"
#include "tests/Velmora/core/model/AppStateFixture.h"
#include "tests/support/FakeCameraSystem.h"
#include "tests/support/PipeWireTestSupport.h"

namespace velmora {
namespace {

// Bounds each QTest::qWaitFor below in milliseconds, so a camera the graph never announces or
// drops fails the expectation instead of hanging the test.
constexpr int kWaitMs = 20000;

// Whether the list offers a camera of that name.
bool offers(CameraListModel& list, const std::string& name) {
    // Scans every row and compares its UniqueIdRole text with the name; an empty list returns
    // false.
    for (int row = 0; row < list.rowCount(); ++row) {
        if (list.data(list.index(row), CameraListModel::UniqueIdRole).toString() ==
            QString::fromStdString(name)) {
            return true;
        }
    }
    return false;
}

TEST(CameraListPipeWire, ACameraPluggedInWhileThePanelIsOpenIsOfferedAndGoesWhenUnplugged) {
    VELMORA_REQUIRE_PIPEWIRE("velmora-tests-probe");
    MainQueue mainQueue;
    // Only the recorder is given the real PipeWire camera system; the camera source and viewer
    // mirror share this fake.
    const auto fakeCameras = std::make_shared<test::FakeCameraSystem>();
    AppState state(
        mainQueue,
        AppState::Services{
            .recorder = std::make_unique<RecordingEngine>(
                mainQueue, std::make_shared<platform::PipeWireCameraSystem>("velmora-camera-list")),
            .cameraSource = std::make_shared<CameraSource>(fakeCameras, mainQueue),
            .viewerMirror = std::make_unique<ViewerMirror>(
                fakeCameras, apptest::kVirtualCamera.uniqueID, mainQueue),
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
    Coordinator coordinator(state, mainQueue);
    state.bootstrap();
    CameraListModel& list = *state.recording().cameras();
    // Suffixing the process id keeps this node name apart from cameras left by other test runs on
    // the same graph.
    const std::string name = "velmora-plugged-" + std::to_string(::getpid());

    // The opening lists the cameras, without this one.
    state.panel().openMenu();
    // Three rounds of running due main-queue work and settling the recorder let the opening's
    // asynchronous steps land before absence is asserted.
    for (int i = 0; i < 3; ++i) {
        mainQueue.runDue();
        state.recorder().settle();
    }
    // Drains whatever the last settle queued, so the assertion sees the finished list.
    mainQueue.runDue();
    ASSERT_FALSE(offers(list, name));

    // Kept in an optional so reset() can destroy the camera mid-test, which is how it gets
    // unplugged from the graph.
    std::optional<test::TestCamera> camera;
    camera.emplace(std::vector<std::string>{"--name", name, "--size", "640x360"});
    ASSERT_TRUE(camera->started());
    // qWaitFor processes Qt events while it polls, so list updates can arrive during the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return offers(list, name); }, kWaitMs))
        << "the camera plugged in was never offered";
    camera.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !offers(list, name); }, kWaitMs))
        << "the camera unplugged is still offered";
    // Closes the panel opened above, only after both changes have been observed.
    state.panel().closeMenu();
}

}  // namespace
}  // namespace velmora
