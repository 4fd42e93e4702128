/*
 * Drives one action's row in the shortcut settings. It mirrors the store's recording action,
 * binding and registration into keys, recording, canReset and notice, and emits a change signal
 * only when a value differs from its cached copy. Monitoring follows the recording state only
 * while the row is shown. While monitoring, handleKeyPress turns the next key pressed with
 * control, option or command into a binding, saves it and ends recording; Escape ends recording
 * without saving.
 */
#include "Velmora/core/hotkeys/HotkeyRecorder.h"

#include <X11/keysym.h>

#include <optional>

#include "Velmora/core/hotkeys/HotkeyBinding.h"
#include "Velmora/core/hotkeys/HotkeyDisplay.h"
#include "Velmora/core/hotkeys/HotkeyKeyTable.h"
#include "Velmora/core/hotkeys/HotkeyNotice.h"
#include "Velmora/core/hotkeys/HotkeyStore.h"

namespace velmora {

namespace {

// Shift alone does not make a shortcut; at least one of these bits must be held.
constexpr std::uint32_t kNeedsOneOf =
    HotkeyBinding::kControl | HotkeyBinding::kOption | HotkeyBinding::kCommand;

// Shift, Control, Caps Lock, Alt, Super and the like, the level and group shifts, Num Lock.
bool isModifierKey(std::uint32_t keysym) {
    return (keysym >= XK_Shift_L && keysym <= XK_Hyper_R) ||
           (keysym >= XK_ISO_Lock && keysym <= XK_ISO_Level5_Lock) || keysym == XK_Mode_switch ||
           keysym == XK_Num_Lock;
}

// The stored key code of a press: its physical key where the platform tells it, else the US key
// its keysym names.
std::optional<std::uint32_t> positionOf(const HotkeyRecorder::KeyPress& key) {
    // An x11Keycode of 0 means the platform gave no physical key. Then the keysym decides, and it
    // knows only the US layout.
    return key.x11Keycode != 0 ? keyCodeForX11Keycode(key.x11Keycode)
                               : keyCodeForKeysym(key.keysym);
}

QString refusalFor(const QString& text) {
    const QString shown = text.trimmed().toUpper();
    // When the text is empty or starts with a non-printable character, the generic wording is used
    // instead of quoting the text.
    return shown.isEmpty() || !shown.front().isPrint()
               ? QStringLiteral("This key can't be part of a shortcut. Try another.")
               : QStringLiteral("\"%1\" can't be part of a shortcut. Try another key.").arg(shown);
}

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

// The cached copies start from the store's current state, so the handlers connected below emit
// only on real changes. The notice is computed once right away.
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
    connect(&store_, &HotkeyStore::registrationsChanged, this, &HotkeyRecorder::updateNotice);
    updateNotice();
}

HotkeyRecorder::~HotkeyRecorder() {
    // If the row is still shown, this ends the store's recording of this action, so the store is
    // not left recording for a row that is gone.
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
    // Toggles by setting the store's recording action; the change comes back through
    // onRecordingActionChanged.
    store_.setRecordingAction(recording() ? std::nullopt : std::optional(action_));
}

void HotkeyRecorder::reset() {
    store_.resetBinding(action_);
}

void HotkeyRecorder::disappear() {
    // Runs its work only once, so the destructor after an explicit disappear does nothing.
    if (!shown_) {
        return;
    }
    shown_ = false;
    setMonitoring(false);
    if (recording()) {
        store_.setRecordingAction(std::nullopt);
    }
}

bool HotkeyRecorder::handleKeyPress(const KeyPress& key, Qt::KeyboardModifiers modifiers) {
    if (!monitoring_) {
        return false;
    }
    // Escape cancels even without modifiers, before any other check.
    if (key.keysym == XK_Escape) {
        store_.setRecordingAction(std::nullopt);
        return true;
    }
    const std::uint32_t bits = carbonModifiers(modifiers);
    const bool unknown = key.x11Keycode == 0 && key.keysym == 0 && key.text.isEmpty();
    // Presses without control, option or command, lone modifier keys and presses that carry
    // nothing are consumed but ignored, so recording waits for the next key.
    if ((bits & kNeedsOneOf) == 0 || isModifierKey(key.keysym) || unknown) {
        return true;
    }
    const auto keyCode = positionOf(key);
    if (!keyCode) {
        setRefusal(refusalFor(key.text));
        return true;
    }
    // Text the key typed wins. Without it, the US characters of the position stand in;
    // recordedDisplay uses them only when the key has no table name.
    const QString characters = key.text.isEmpty() ? keyCharacters(*keyCode) : key.text;
    const QString display = recordedDisplay(*keyCode, bits, characters);
    store_.setBinding(HotkeyBinding{*keyCode, bits, display}, action_);
    // Recording ends only after the binding is stored. The resulting recordingActionChanged clears
    // any refusal and refreshes the keys.
    store_.setRecordingAction(std::nullopt);
    return true;
}

void HotkeyRecorder::setRefusal(const QString& refusal) {
    if (refusal_ != refusal) {
        refusal_ = refusal;
        emit refusalChanged();
    }
    updateNotice();
}

void HotkeyRecorder::updateNotice() {
    const QString notice = hotkeyNotice(refusal_, store_.registration(action_),
                                        displayText(store_.binding(action_).display));
    if (notice_ != notice) {
        notice_ = notice;
        emit noticeChanged();
    }
}

void HotkeyRecorder::onRecordingActionChanged() {
    const bool now = recording();
    // A refusal is about the recording it happened in.
    setRefusal({});
    if (shown_) {
        setMonitoring(now);
    }
    if (now != wasRecording_) {
        wasRecording_ = now;
        emit recordingChanged();
    }
    // A recording change also changes canReset, which is false while recording, so the values
    // taken from the binding are refreshed too.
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
    updateNotice();
}

void HotkeyRecorder::setMonitoring(bool monitoring) {
    if (monitoring_ != monitoring) {
        monitoring_ = monitoring;
        emit monitoringChanged();
    }
}

}  // namespace velmora
