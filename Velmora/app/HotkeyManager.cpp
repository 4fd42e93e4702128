/*
 * Ties the hot-key store to a global-hotkey backend. start() attaches a socket notifier to the
 * backend's event descriptor, subscribes to binding and recording changes, and then registers
 * everything through onRecordingChanged(). registerAll() withdraws every grab, then walks
 * kHotkeyActions in order: it converts each binding to an X11 keycode and modifier mask, keeps one
 * ref slot per action, and records an outcome for each failure or duplicate, which it hands to the
 * store. readPresses() drains presses from the backend and posts each one to onPress_ through the
 * event loop. A press is dropped if a recording is running at read time or when the queued call
 * runs.
 */
#include "Velmora/app/HotkeyManager.h"

#include <QPointer>
#include <QSocketNotifier>

#include <map>
#include <string>
#include <utility>

#include "Velmora/app/coordinator/Coordinator.h"
#include "Velmora/core/hotkeys/HotkeyDisplay.h"
#include "Velmora/core/hotkeys/HotkeyKeyTable.h"
#include "Velmora/core/hotkeys/HotkeyStore.h"
#include "platform/Log.h"
#include "platform/x11/XcbHotKeys.h"

namespace velmora {

namespace {

const platform::Log& log() {
    static const platform::Log instance("com.qelvarn.velmora", "hotkeys");
    return instance;
}

// Turns a status that is not success into the log's reason; Registered and Failed share the
// generic reason.
std::string refusal(platform::GlobalHotKeys::Status status) {
    switch (status) {
        case platform::GlobalHotKeys::Status::Taken:
            return "another program holds it";
        case platform::GlobalHotKeys::Status::NoSuchKey:
            return "the keyboard has no such key";
        case platform::GlobalHotKeys::Status::Registered:
        case platform::GlobalHotKeys::Status::Failed:
            break;
    }
    return "the display refused it";
}

// One notice for each action that is refused or shadowed, naming the binding's display text and
// the action.
void logRefused(HotkeyAction action, const HotkeyBinding& binding, const std::string& why) {
    log().notice("global shortcut " + displayText(binding.display).toStdString() + " for " +
                 hotkeyActionName(action) + " is not available: " + why);
}

}  // namespace

// The coordinator is captured by reference in the press handler, so it must outlive the manager; a
// backend that cannot connect comes back null, which every method checks.
HotkeyManager::HotkeyManager(Coordinator& coordinator, HotkeyStore& store, QObject* parent)
    : HotkeyManager(
          store, platform::XcbHotKeys::connect(),
          [&coordinator](std::uint32_t id) { coordinator.handleHotkey(id); }, parent) {}

HotkeyManager::HotkeyManager(HotkeyStore& store, std::unique_ptr<platform::GlobalHotKeys> keys,
                             PressHandler onPress, QObject* parent)
    : QObject(parent), store_(store), onPress_(std::move(onPress)), keys_(std::move(keys)) {}

HotkeyManager::~HotkeyManager() = default;

// Guarded by started_, so a second call adds no second notifier, store callback or signal
// connection.
void HotkeyManager::start() {
    if (started_) {
        return;
    }
    started_ = true;
    // With a backend whose eventFd is below zero, no notifier is made, and presses are read only
    // when registerAll() drains them.
    if (!keys_) {
        log().notice(
            "global shortcuts need an X11 display; none is available, so none are "
            "registered");
    } else if (keys_->eventFd() >= 0) {
        notifier_ = std::make_unique<QSocketNotifier>(keys_->eventFd(), QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this, &HotkeyManager::readPresses);
    }
    // The store's callback holds a QPointer, so a change reported after the manager is destroyed
    // does nothing.
    store_.setOnBindingsChanged([self = QPointer(this)] {
        if (self) {
            self->onBindingsChanged();
        }
    });
    connect(&store_, &HotkeyStore::recordingActionChanged, this,
            &HotkeyManager::onRecordingChanged);
    // lastRecording_ starts empty, so this first call never matches it: it registers everything,
    // or withdraws everything when a recording is already running.
    onRecordingChanged();
}

bool HotkeyManager::recording() const {
    return store_.recordingAction().has_value();
}

void HotkeyManager::onBindingsChanged() {
    // The recorder stores the new shortcut before it ends the recording; the end registers
    // everything, so taking the keys now would only let the old combination fire meanwhile.
    if (!recording()) {
        registerAll();
    }
}

// Acts only when the recording state flips: false to true withdraws, true to true does nothing,
// true to false registers all.
void HotkeyManager::onRecordingChanged() {
    const bool now = recording();
    if (lastRecording_ == now) {
        return;
    }
    lastRecording_ = now;
    if (now) {
        unregisterAll();
    } else {
        registerAll();
    }
}

void HotkeyManager::registerAll() {
    unregisterAll();
    if (!keys_) {
        return;
    }
    using Outcome = HotkeyRegistration::Outcome;
    std::map<HotkeyAction, HotkeyRegistration> outcomes;
    // The combinations registered so far, with their actions: a press of one goes to the first.
    std::map<std::pair<std::uint32_t, std::uint16_t>, HotkeyAction> registered;
    for (const HotkeyAction action : kHotkeyActions) {
        const HotkeyBinding binding = store_.binding(action);
        // A key code with no X11 keycode gets an empty ref slot and Refused, and is never sent to
        // the display.
        const auto keycode = x11KeycodeForKeyCode(binding.keyCode);
        if (!keycode) {
            logRefused(action, binding,
                       "key code " + std::to_string(binding.keyCode) + " is not a known key");
            hotKeyRefs_.emplace_back();
            outcomes[action] = {Outcome::Refused, std::nullopt};
            continue;
        }
        const auto modifiers = x11Modifiers(binding.carbonMods);
        const auto registration = keys_->registerHotKey(*keycode, modifiers, hotkeyId(action));
        // Taken maps to HeldElsewhere, so the row can say another program holds it; NoSuchKey and
        // Failed both become Refused.
        if (registration.status != platform::GlobalHotKeys::Status::Registered) {
            logRefused(action, binding, refusal(registration.status));
            hotKeyRefs_.emplace_back();
            outcomes[action] = {registration.status == platform::GlobalHotKeys::Status::Taken
                                    ? Outcome::HeldElsewhere
                                    : Outcome::Refused,
                                std::nullopt};
            continue;
        }
        hotKeyRefs_.emplace_back(registration.ref);
        // The key is the keycode and modifier pair actually grabbed, so bindings that are equal
        // after conversion collide. For example, if the second and fifth actions map to the same
        // pair, the fifth keeps its ref but gets SameAsAction naming the second.
        const auto [first, isFirst] = registered.try_emplace({*keycode, modifiers}, action);
        if (!isFirst) {
            logRefused(action, binding,
                       std::string("its presses go to ") + hotkeyActionName(first->second) +
                           ", which has it too");
            outcomes[action] = {Outcome::SameAsAction, first->second};
        }
    }
    // Only refused or shadowed actions have entries; an action that is absent from the map
    // registered on its own.
    store_.setRegistrations(std::move(outcomes));
    // Waiting for the replies may have read events the descriptor will not announce again.
    readPresses();
}

// Empty ref slots are skipped; the list is cleared even without a backend, so hotKeyRefs() reads
// empty while withdrawn.
void HotkeyManager::unregisterAll() {
    if (keys_) {
        for (const auto& ref : hotKeyRefs_) {
            if (ref) {
                keys_->unregisterHotKey(*ref);
            }
        }
    }
    hotKeyRefs_.clear();
}

void HotkeyManager::readPresses() {
    if (!keys_) {
        return;
    }
    // A press read during a recording is dropped, not deferred. One that passes is checked again
    // when the queued call runs, because a recording may have started in between.
    for (const std::uint32_t id : keys_->takePresses()) {
        if (recording()) {
            continue;
        }
        QMetaObject::invokeMethod(
            this,
            [this, id] {
                if (!recording()) {
                    onPress_(id);
                }
            },
            Qt::QueuedConnection);
    }
    // A descriptor that turns negative after the read means the display is lost; the notifier is
    // disabled at once, so the error is logged only once.
    if (notifier_ && notifier_->isEnabled() && keys_->eventFd() < 0) {
        notifier_->setEnabled(false);
        log().error("lost the X11 display; global shortcuts stop working");
    }
}

}  // namespace velmora
