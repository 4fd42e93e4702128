#include "Velmora/core/hotkeys/HotkeyRecorder.h"

#include <X11/keysym.h>

#include "Velmora/core/hotkeys/HotkeyBinding.h"
#include "Velmora/core/hotkeys/HotkeyDisplay.h"
#include "Velmora/core/hotkeys/HotkeyKeyTable.h"
#include "Velmora/core/hotkeys/HotkeyStore.h"

namespace velmora {

namespace {

constexpr std::uint32_t kNeedsOneOf =
    HotkeyBinding::kControl | HotkeyBinding::kOption | HotkeyBinding::kCommand;

}  // namespace

std::uint32_t HotkeyRecorder::carbonModifiers(Qt::KeyboardModifiers modifiers) {
    std::uint32_t bits = 0;
    if (modifiers & Qt::ControlModifier) {
        bits |= HotkeyBinding::kControl;
    }
    if (modifiers & Qt::AltModifier) {
        bits |= HotkeyBinding::kOption;
    }
    if (modifiers & Qt::ShiftModifier) {
        bits |= HotkeyBinding::kShift;
    }
    if (modifiers & Qt::MetaModifier) {
        bits |= HotkeyBinding::kCommand;
    }
    return bits;
}

HotkeyRecorder::HotkeyRecorder(HotkeyStore& store, HotkeyAction action, QObject* parent)
    : QObject(parent),
      store_(store),
      action_(action),
      wasRecording_(recording()),
      keys_(keycapKeys(store.binding(action).display)),
      canReset_(canReset()) {
    connect(&store_, &HotkeyStore::recordingActionChanged, this,
            &HotkeyRecorder::onRecordingActionChanged);
    connect(&store_, &HotkeyStore::bindingsChanged, this, &HotkeyRecorder::onBindingsChanged);
}

HotkeyRecorder::~HotkeyRecorder() {
    disappear();
}

bool HotkeyRecorder::recording() const {
    return store_.recordingAction() == action_;
}

QStringList HotkeyRecorder::keys() const {
    return keys_;
}

bool HotkeyRecorder::canReset() const {
    return store_.hasCustomBinding(action_) && !recording();
}

void HotkeyRecorder::toggleRecording() {
    store_.setRecordingAction(recording() ? std::nullopt : std::optional(action_));
}

void HotkeyRecorder::reset() {
    store_.resetBinding(action_);
}

void HotkeyRecorder::disappear() {
    if (!shown_) {
        return;
    }
    shown_ = false;
    setMonitoring(false);
    if (recording()) {
        store_.setRecordingAction(std::nullopt);
    }
}

bool HotkeyRecorder::handleKeyPress(std::uint32_t keysym, Qt::KeyboardModifiers modifiers) {
    if (!monitoring_) {
        return false;
    }
    if (keysym == XK_Escape) {
        store_.setRecordingAction(std::nullopt);
        return true;
    }
    const std::uint32_t bits = carbonModifiers(modifiers);
    const auto keyCode = keyCodeForKeysym(keysym);
    if ((bits & kNeedsOneOf) == 0 || !keyCode) {
        return true;
    }
    const QString display = recordedDisplay(*keyCode, bits, keyCharacters(*keyCode));
    store_.setBinding(HotkeyBinding{*keyCode, bits, display}, action_);
    store_.setRecordingAction(std::nullopt);
    return true;
}

void HotkeyRecorder::onRecordingActionChanged() {
    const bool now = recording();
    if (shown_) {
        setMonitoring(now);
    }
    if (now != wasRecording_) {
        wasRecording_ = now;
        emit recordingChanged();
    }
    onBindingsChanged();
}

void HotkeyRecorder::onBindingsChanged() {
    const QStringList keys = keycapKeys(store_.binding(action_).display);
    if (keys != keys_) {
        keys_ = keys;
        emit keysChanged();
    }
    const bool resettable = canReset();
    if (resettable != canReset_) {
        canReset_ = resettable;
        emit canResetChanged();
    }
}

void HotkeyRecorder::setMonitoring(bool monitoring) {
    if (monitoring_ != monitoring) {
        monitoring_ = monitoring;
        emit monitoringChanged();
    }
}

}  // namespace velmora
