#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/GlobalHotKeys.h"

class QSocketNotifier;

namespace velmora {

class Coordinator;
class HotkeyStore;

// Makes the seven shortcuts of the hot-key store global and hands every press to the coordinator.
//
// start() registers all seven in action order (the custom binding, else the default) and keeps
// them in step with the store: every binding change registers all seven afresh. While a recorder
// field records a shortcut everything is withdrawn and stays withdrawn, binding changes included,
// so the keys the user types reach the recorder; when recording ends all seven are registered
// again. A combination the display refuses (another program holds it) leaves its action without a
// global shortcut until the next registration and is logged with the action's name; so is an
// action whose combination an earlier action has too (the presses go to the earlier one). Each
// registration tells the store how every action fared (HotkeyStore::registration), for the
// shortcut's row to say. Without an X display nothing is registered and the log says so once.
//
// A press reaches the handler once, from the event loop, never inside the read of the display
// connection: a held key does not repeat it and its release does not fire. No press fires while
// a shortcut is being recorded.
//
// Main thread only. The store must outlive the manager.
class HotkeyManager : public QObject {
    Q_OBJECT

public:
    using PressHandler = std::function<void(std::uint32_t id)>;

    // The program's manager: grabs on the session's X display, presses to
    // coordinator.handleHotkey.
    HotkeyManager(Coordinator& coordinator, HotkeyStore& store, QObject* parent = nullptr);
    // With the given backend; none means there is no display.
    HotkeyManager(HotkeyStore& store, std::unique_ptr<platform::GlobalHotKeys> keys,
                  PressHandler onPress, QObject* parent = nullptr);
    ~HotkeyManager() override;

    HotkeyManager(const HotkeyManager&) = delete;
    HotkeyManager& operator=(const HotkeyManager&) = delete;

    // Starts watching the display and the store and registers the shortcuts (unless a shortcut
    // is being recorded). A second call changes nothing.
    void start();

    // Withdraws everything, then registers all seven actions in order.
    void registerAll();
    // Withdraws everything.
    void unregisterAll();

    // One entry per registration attempt of the last registerAll, none where it was refused;
    // empty while withdrawn.
    [[nodiscard]] const std::vector<std::optional<platform::GlobalHotKeys::Ref>>& hotKeyRefs()
        const {
        return hotKeyRefs_;
    }

private:
    void onBindingsChanged();
    void onRecordingChanged();
    void readPresses();
    [[nodiscard]] bool recording() const;

    HotkeyStore& store_;
    const PressHandler onPress_;
    std::unique_ptr<platform::GlobalHotKeys> keys_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::vector<std::optional<platform::GlobalHotKeys::Ref>> hotKeyRefs_;
    std::optional<bool> lastRecording_;
    bool started_ = false;
};

}  // namespace velmora
