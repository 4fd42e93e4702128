/*
 * Wraps a HotkeyRecorder and its HotkeyKeyMonitor for one QML shortcut field. Setting the
 * shortcuts model or the action id drops both objects and, when both inputs are usable, makes new
 * ones and forwards the recorder's change signals. The getters answer empty and the requests do
 * nothing while no recorder exists.
 */
#include "Velmora/ui/HotkeyRecorderModel.h"

#include "Velmora/core/hotkeys/HotkeyRecorder.h"
#include "Velmora/core/hotkeys/HotkeyStore.h"
#include "Velmora/ui/HotkeyKeyMonitor.h"
#include "Velmora/ui/HotkeysModel.h"

namespace velmora::ui {

HotkeyRecorderModel::HotkeyRecorderModel(QObject* parent) : QObject(parent) {}

HotkeyRecorderModel::~HotkeyRecorderModel() {
    // The monitor holds a reference to the recorder and removes its application filter when
    // destroyed, so it goes before the recorder.
    monitor_.reset();
    recorder_.reset();
}

QObject* HotkeyRecorderModel::hotkeys() const {
    return hotkeys_.data();
}

void HotkeyRecorderModel::setHotkeys(QObject* hotkeys) {
    // Anything that is not a HotkeysModel, null included, is stored as null and leaves the field
    // without a recorder.
    auto* model = qobject_cast<HotkeysModel*>(hotkeys);
    if (model == hotkeys_) {
        return;
    }
    hotkeys_ = model;
    rebuild();
    emit hotkeysChanged();
}

void HotkeyRecorderModel::setActionId(int id) {
    if (id == actionId_) {
        return;
    }
    actionId_ = id;
    rebuild();
    emit actionIdChanged();
}

bool HotkeyRecorderModel::recording() const {
    return recorder_ && recorder_->recording();
}

QStringList HotkeyRecorderModel::keys() const {
    return recorder_ ? recorder_->keys() : QStringList();
}

QString HotkeyRecorderModel::refusal() const {
    return recorder_ ? recorder_->refusal() : QString();
}

QString HotkeyRecorderModel::notice() const {
    return recorder_ ? recorder_->notice() : QString();
}

bool HotkeyRecorderModel::canReset() const {
    return recorder_ && recorder_->canReset();
}

void HotkeyRecorderModel::toggleRecording() {
    if (recorder_) {
        recorder_->toggleRecording();
    }
}

void HotkeyRecorderModel::reset() {
    if (recorder_) {
        recorder_->reset();
    }
}

void HotkeyRecorderModel::disappear() {
    if (recorder_) {
        recorder_->disappear();
    }
}

void HotkeyRecorderModel::rebuild() {
    monitor_.reset();
    recorder_.reset();
    // Ids of 0 or below name no action and are never cast, so a negative id cannot wrap to a large
    // unsigned id.
    const auto action =
        actionId_ > 0 ? hotkeyActionFromId(static_cast<std::uint32_t>(actionId_)) : std::nullopt;
    if (hotkeys_ && action) {
        recorder_ = std::make_unique<HotkeyRecorder>(hotkeys_->store(), *action);
        // The monitor checks the recorder's monitoring state at once and again on each change.
        monitor_ = std::make_unique<HotkeyKeyMonitor>(*recorder_);
        connect(recorder_.get(), &HotkeyRecorder::recordingChanged, this,
                &HotkeyRecorderModel::recordingChanged);
        connect(recorder_.get(), &HotkeyRecorder::keysChanged, this,
                &HotkeyRecorderModel::keysChanged);
        connect(recorder_.get(), &HotkeyRecorder::canResetChanged, this,
                &HotkeyRecorderModel::canResetChanged);
        connect(recorder_.get(), &HotkeyRecorder::refusalChanged, this,
                &HotkeyRecorderModel::refusalChanged);
        connect(recorder_.get(), &HotkeyRecorder::noticeChanged, this,
                &HotkeyRecorderModel::noticeChanged);
    }
    // All five notifications fire even when nothing changed, since the old recorder's values are
    // gone and the new one's, or none, must be read again.
    emit recordingChanged();
    emit keysChanged();
    emit canResetChanged();
    emit refusalChanged();
    emit noticeChanged();
}

}  // namespace velmora::ui
