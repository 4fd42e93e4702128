/*
 * Mirrors the recorder into the properties the record screen binds, and drives the armed start.
 * Each listed recorder signal runs refresh, which re-reads every value and announces only those
 * that differ. arm waits on the camera source's feedIsCleanChanged through armConnection_. disarm,
 * cancel and stop cut that connection before they touch the recorder.
 */
#include "Velmora/core/model/Recording.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "Velmora/core/capture/CameraSource.h"
#include "Velmora/core/clips/FormatDuration.h"
#include "Velmora/core/model/AssignChanged.h"

namespace velmora {

Recording::Recording(RecordingEngine& recorder, CameraSource& cameraSource,
                     std::function<void()> publish, QObject* parent)
    : QObject(parent),
      recorder_(recorder),
      cameraSource_(cameraSource),
      publish_(std::move(publish)) {
    // One handler for all five signals keeps every property consistent with the recorder,
    // whichever signal fired.
    for (auto signal : {&RecordingEngine::stateChanged, &RecordingEngine::saveStageChanged,
                        &RecordingEngine::elapsedChanged, &RecordingEngine::availableCamerasChanged,
                        &RecordingEngine::selectedCameraUIDChanged}) {
        connect(&recorder_, signal, this, &Recording::refresh);
    }
    connect(&recorder_, &RecordingEngine::firstFrameChanged, this, [this] {
        refresh();
        // Sent after refresh even when hasFirstFrame stays true, so a new first frame replacing
        // another is still announced.
        emit firstFrameChanged();
    });
    // Fills the properties before any recorder signal arrives.
    refresh();
}

void Recording::refresh() {
    const auto& state = recorder_.state();
    assignChanged(this, state_, state.kind, &Recording::stateChanged);
    assignChanged(this, message_, QString::fromStdString(state.message),
                  &Recording::messageChanged);
    assignChanged(this, saveStage_, recorder_.saveStage(), &Recording::saveStageChanged);
    assignChanged(this, elapsed_, recorder_.elapsed(), &Recording::elapsedChanged);
    cameras_.setCameras(recorder_.availableCameras());
    assignChanged(this, selectedCameraUID_,
                  QString::fromStdString(recorder_.selectedCameraUID().value_or("")),
                  &Recording::selectedCameraUIDChanged);
    const auto& cameras = recorder_.availableCameras();
    // The row whose uniqueID equals the chosen id. With three cameras and the second chosen this
    // gives 1; with no choice the empty optional matches nothing, giving -1.
    const auto chosen = std::find_if(cameras.begin(), cameras.end(), [this](const auto& camera) {
        return recorder_.selectedCameraUID() == camera.uniqueID;
    });
    assignChanged(this, selectedCameraIndex_,
                  chosen == cameras.end() ? -1 : static_cast<int>(chosen - cameras.begin()),
                  &Recording::selectedCameraIndexChanged);
    // Assigned without a signal; the firstFrameChanged handler announces it.
    hasFirstFrame_ = recorder_.firstFrame() != nullptr;
    // The lock covers only firstFrame_, the one value firstFrame() may read from another thread.
    std::lock_guard lock(firstFrameMutex_);
    firstFrame_ = recorder_.firstFrame();
}

void Recording::setSelectedCameraUID(const QString& uid) {
    // An empty id becomes no choice. publish_ runs even when the id is unchanged; the property
    // updates later through the recorder's signal.
    recorder_.setSelectedCameraUID(uid.isEmpty() ? std::nullopt : std::optional(uid.toStdString()));
    publish_();
}

QString Recording::elapsedText() const {
    return QString::fromStdString(formatDuration(elapsed_));
}

std::shared_ptr<const platform::PixelBuffer> Recording::firstFrame() const {
    std::lock_guard lock(firstFrameMutex_);
    return firstFrame_;
}

void Recording::prepare() {
    recorder_.prepare();
}

void Recording::refreshCameras() {
    recorder_.refreshCameras();
}

void Recording::arm() {
    // A second arm while a start waits does nothing.
    if (!recorderIs(RecorderState::Ready) || arming_) {
        return;
    }
    // A clean feed starts at once and arming never turns true.
    if (cameraSource_.feedIsClean()) {
        recorder_.start();
        return;
    }
    setArming(true);
    armConnection_ = connect(&cameraSource_, &CameraSource::feedIsCleanChanged, this, [this] {
        // The signal fires on both changes; only a change to clean ends the wait.
        if (!cameraSource_.feedIsClean()) {
            return;
        }
        // Cut first so one arm gives at most one start.
        disconnect(armConnection_);
        armConnection_ = {};
        setArming(false);
        // The recorder may have left Ready during the wait; then the wait ends without a start.
        if (recorderIs(RecorderState::Ready)) {
            recorder_.start();
        }
    });
}

void Recording::disarm() {
    // With nothing waiting there is no connection to cut, and setArming(false) announces nothing.
    disconnect(armConnection_);
    armConnection_ = {};
    setArming(false);
}

void Recording::cancel() {
    disarm();
    // Only a running recording is discarded; cancelled is sent in every case.
    if (recorderIs(RecorderState::Recording)) {
        recorder_.stop(true);
    }
    emit cancelled();
}

void Recording::stop() {
    disarm();
    if (recorderIs(RecorderState::Recording)) {
        recorder_.stop(false);
    }
}

void Recording::setArming(bool arming) {
    assignChanged(this, arming_, arming, &Recording::armingChanged);
}

bool Recording::recorderIs(RecorderState kind) const {
    return recorder_.state().kind == kind;
}

}  // namespace velmora
