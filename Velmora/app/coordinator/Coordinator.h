#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>

namespace velmora {

class AppState;
class MainQueue;

// What no single concern of the tray program owns, between the model and the panel:
// - the camera demand: the program's camera runs while the panel is open, while a switch to live
//   keeps it warm and while a recording runs;
// - the mirror rule: the viewers mirror runs exactly while the panel is open on the home screen,
//   the picture in picture is shown, the camera daemon is installed and its lifecycle healthy;
// - the hot keys: each global shortcut's action;
// - what an opening of the panel sets going: the recorder's camera list is refreshed and readied,
//   and the camera daemon's lifecycle evaluated; while the panel is open the list follows
//   cameras as they come and go.
// It follows the model by its signals on a later turn of the main queue, so that none of it runs
// inside an operation of the model; only the picture-in-picture switch applies at once (it tells
// the mirror and nothing else). Both rules are applied after every publish and when one of their
// inputs changes, and once shortly after creation.
//
// Main thread only (the thread of mainQueue). The model must outlive the coordinator.
class Coordinator final : public QObject {
    Q_OBJECT

public:
    Coordinator(AppState& state, MainQueue& mainQueue, QObject* parent = nullptr);

    Coordinator(const Coordinator&) = delete;
    Coordinator& operator=(const Coordinator&) = delete;

    // Runs the action of a global shortcut; an unknown id does nothing.
    void handleHotkey(std::uint32_t id);
    // The record hot key: stops (and saves) a running recording, drops an armed start, or shows
    // the record screen.
    void recordHotkeyPressed();
    // The align hot key: opens the panel and asks the studio screen for the opposite switch.
    void alignHotkeyPressed();

    // Starts or stops the program's camera as the demand says.
    void applyCameraDemand();
    // Starts or stops the viewers mirror as its rule says.
    void updateMirror();

private:
    // The panel opened (PanelState::openMenu): the recorder's camera list is refreshed and readied,
    // and the camera daemon's lifecycle evaluated.
    void panelOpened();
    // Runs fn on a later turn of the main queue, unless the coordinator is gone by then.
    void later(std::function<void()> fn);

    AppState& state_;
    MainQueue& mainQueue_;
    // Copied into main-queue work, which does nothing once the coordinator is gone.
    const QPointer<Coordinator> self_{this};
};

}  // namespace velmora
