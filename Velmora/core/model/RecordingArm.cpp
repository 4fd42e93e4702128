/*
 * Holds a single armed recording start. arm starts the recorder at once on a clean camera feed, or
 * waits on feedIsCleanChanged through armConnection_. disarm and cancel drop the wait. cancel also
 * discards a running recording and calls showHome_.
 */
#include "Velmora/core/model/RecordingArm.h"

#include <utility>

#include "Velmora/core/capture/CameraSource.h"
#include "Velmora/core/capture/RecordingEngine.h"

namespace velmora {

RecordingArm::RecordingArm(RecordingEngine& recorder, CameraSource& cameraSource,
                           std::function<void()> showHome, QObject* parent)
    : QObject(parent),
      recorder_(recorder),
      cameraSource_(cameraSource),
      showHome_(std::move(showHome)) {}

void RecordingArm::arm() {
    // Ignored unless the recorder is ready and no start already waits.
    if (!recorderReady() || armingRecording_) {
        return;
    }
    if (cameraSource_.feedIsClean()) {
        recorder_.start();
        return;
    }
    setArmingRecording(true);
    // Stored so that disarm can cut the wait.
    armConnection_ = connect(&cameraSource_, &CameraSource::feedIsCleanChanged, this, [this] {
        if (!cameraSource_.feedIsClean()) {
            return;
        }
        // Disconnected first so each arm starts at most once.
        disconnect(armConnection_);
        armConnection_ = {};
        setArmingRecording(false);
        // Checked again because the recorder may have left Ready while waiting.
        if (recorderReady()) {
            recorder_.start();
        }
    });
}

void RecordingArm::disarm() {
    disconnect(armConnection_);
    armConnection_ = {};
    if (armingRecording_) {
        setArmingRecording(false);
    }
}

void RecordingArm::cancel() {
    disarm();
    if (recorder_.state().kind == RecordingEngine::State::Case::Recording) {
        recorder_.stop(true);
    }
    // Runs whether or not a recording was running.
    showHome_();
}

void RecordingArm::setArmingRecording(bool arming) {
    // Repeated values return early, so both signals fire only on a real change,
    // armingRecordingChanged first.
    if (armingRecording_ == arming) {
        return;
    }
    armingRecording_ = arming;
    emit armingRecordingChanged();
    emit changed();
}

bool RecordingArm::recorderReady() const {
    return recorder_.state().kind == RecordingEngine::State::Case::Ready;
}

}  // namespace velmora
