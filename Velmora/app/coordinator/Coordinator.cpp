#include "Velmora/app/coordinator/Coordinator.h"

#include <algorithm>
#include <utility>

#include "Velmora/core/capture/CameraSource.h"
#include "Velmora/core/capture/RecordingEngine.h"
#include "Velmora/core/capture/ViewerMirror.h"
#include "Velmora/core/hotkeys/HotkeyAction.h"
#include "Velmora/core/model/AppState.h"
#include "Velmora/core/model/ExtensionServices.h"
#include "Velmora/core/model/MenuRoute.h"
#include "Velmora/core/model/PanelState.h"
#include "Velmora/runtime/MainQueue.h"
#include "VelmoraShared/LiveFXEffect.h"

namespace velmora {

namespace {

bool recording(const AppState& state) {
    return state.recorder().state().kind == RecordingEngine::State::Case::Recording;
}

}  // namespace

Coordinator::Coordinator(AppState& state, MainQueue& mainQueue, QObject* parent)
    : QObject(parent), state_(state), mainQueue_(mainQueue) {
    connect(&state_, &AppState::published, this, [this] {
        later([this] {
            applyCameraDemand();
            updateMirror();
        });
    });
    connect(&state_.panel(), &PanelState::menuOpened, this,
            [this] { later([this] { panelOpened(); }); });
    // The cameras on offer follow the graph while the panel, which lists them, is open.
    connect(&state_.panel(), &PanelState::menuOpenChanged, this, [this] {
        later([this] { state_.recorder().followCameras(state_.panel().menuOpen()); });
    });
    // The picture-in-picture switch applies at once: the mirror goes with the preview the user
    // just hid. Only the mirror is told; nothing runs back into the model.
    connect(&state_.panel(), &PanelState::pipHiddenChanged, this, &Coordinator::updateMirror);
    connect(&state_.panel(), &PanelState::routeChanged, this,
            [this] { later([this] { updateMirror(); }); });
    connect(&state_.extension(), &ExtensionServices::lifecycleStateChanged, this,
            [this] { later([this] { updateMirror(); }); });
    connect(&state_.recorder(), &RecordingEngine::stateChanged, this,
            [this] { later([this] { applyCameraDemand(); }); });
    // The recorder reads the camera's newest picture while it records, with or without a preview
    // on screen; said at once, so that the pictures are there for its first frames.
    connect(&state_.recorder(), &RecordingEngine::stateChanged, this,
            [this] { state_.cameraSource().setLatestWanted(recording(state_)); });
    // Both rules take the current values once, shortly after creation.
    later([this] {
        updateMirror();
        applyCameraDemand();
    });
}

// MARK: - The camera demand and the mirror rule

void Coordinator::applyCameraDemand() {
    state_.cameraSource().setActive(
        state_.panel().menuOpen() || state_.cameraSwitch().forceCameraWarm() || recording(state_),
        state_.recorder().selectedCameraUID());
}

void Coordinator::updateMirror() {
    const ExtensionServices& extension = state_.extension();
    const PanelState& panel = state_.panel();
    state_.viewerMirror().setActive(panel.menuOpen() && panel.route() == MenuRoute::Home &&
                                    !panel.pipHidden() && extension.installed() &&
                                    extension.healthy());
}

// MARK: - Hot keys

void Coordinator::handleHotkey(std::uint32_t id) {
    const auto action = hotkeyActionFromId(id);
    if (!action) {
        return;
    }
    if (const auto effect = hotkeyActionEffect(*action)) {
        state_.liveFXSettings().toggle(*effect);
        return;
    }
    // The actions that toggle no effect, one case each below.
    static_assert(std::ranges::count_if(kHotkeyActionRows, [](const HotkeyActionRow& row) {
                      return !row.effect;
                  }) == 4);
    switch (*action) {
        case HotkeyAction::Instant:
            state_.cameraSwitch().instantToggle();
            break;
        case HotkeyAction::Record:
            recordHotkeyPressed();
            break;
        case HotkeyAction::Menu:
            state_.panel().toggleMenu();
            break;
        case HotkeyAction::Align:
            alignHotkeyPressed();
            break;
        default:
            break;
    }
}

void Coordinator::recordHotkeyPressed() {
    if (recording(state_)) {
        state_.recording().stop();
        return;
    }
    if (state_.recording().arming()) {
        state_.recording().disarm();
        return;
    }
    state_.panel().openMenu();
    state_.panel().setRoute(MenuRoute::Record);
}

void Coordinator::alignHotkeyPressed() {
    state_.panel().openMenu();
    CameraSwitch& cameraSwitch = state_.cameraSwitch();
    if (cameraSwitch.mode() == AppMode::Loop) {
        cameraSwitch.requestTransition(TransitionTarget::live());
        return;
    }
    auto clip = cameraSwitch.activeClip();
    if (!clip) {
        clip = state_.clipShelf().loopCandidate();
    }
    if (clip) {
        cameraSwitch.requestTransition(TransitionTarget::loop(std::move(*clip)));
    }
}

// MARK: - The panel

void Coordinator::panelOpened() {
    state_.recorder().refreshCameras();
    state_.recorder().prepare();
    state_.extension().evaluate(false);
}

void Coordinator::later(std::function<void()> fn) {
    mainQueue_.async([self = self_, fn = std::move(fn)] {
        if (self) {
            fn();
        }
    });
}

}  // namespace velmora
