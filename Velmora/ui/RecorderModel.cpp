/*
 * Mirrors the recording engine into properties for the record screen. Each engine signal the
 * constructor connects leads to refresh(), which reads the engine's state, save stage, elapsed
 * time, cameras, chosen camera and first frame. Each value goes through assignChanged, so only a
 * real change signals. The first frame is kept twice: as a flag for bindings on the main thread,
 * and as a shared pointer under a mutex, so that firstFrameImage() can be called from any thread.
 */
#include "Velmora/ui/RecorderModel.h"

#include <algorithm>

#include "Velmora/core/capture/RecordingEngine.h"
#include "Velmora/ui/AssignChanged.h"
#include "Velmora/ui/FrameImage.h"

namespace velmora::ui {

RecorderModel::RecorderModel(RecordingEngine& recorder, QObject* parent)
    : QObject(parent), recorder_(recorder) {
    for (auto signal : {&RecordingEngine::stateChanged, &RecordingEngine::saveStageChanged,
                        &RecordingEngine::elapsedChanged, &RecordingEngine::availableCamerasChanged,
                        &RecordingEngine::selectedCameraUIDChanged}) {
        connect(&recorder_, signal, this, &RecorderModel::refresh);
    }
    // The signal is emitted after refresh(), so a listener reloading the picture already finds the
    // new frame stored. It is emitted on every engine notice, so one frame replacing another also
    // signals.
    connect(&recorder_, &RecordingEngine::firstFrameChanged, this, [this] {
        refresh();
        emit firstFrameChanged();
    });
    // Reads the engine once, so the properties are right before any engine signal arrives.
    refresh();
}

void RecorderModel::refresh() {
    const auto& state = recorder_.state();
    assignChanged(this, state_, state.kind, &RecorderModel::stateChanged);
    assignChanged(this, message_, QString::fromStdString(state.message),
                  &RecorderModel::messageChanged);
    assignChanged(this, saveStage_, recorder_.saveStage(), &RecorderModel::saveStageChanged);
    assignChanged(this, elapsed_, recorder_.elapsed(), &RecorderModel::elapsedChanged);
    cameras_.setCameras(recorder_.availableCameras());
    assignChanged(this, selectedCameraUID_,
                  QString::fromStdString(recorder_.selectedCameraUID().value_or("")),
                  &RecorderModel::selectedCameraUIDChanged);
    // The row is searched by unique id in the same list the camera model was just given, so the
    // index matches its rows. With no choice, or with an id no longer listed, it is -1.
    const auto& cameras = recorder_.availableCameras();
    const auto chosen = std::find_if(cameras.begin(), cameras.end(), [this](const auto& camera) {
        return recorder_.selectedCameraUID() == camera.uniqueID;
    });
    assignChanged(this, selectedCameraIndex_,
                  chosen == cameras.end() ? -1 : static_cast<int>(chosen - cameras.begin()),
                  &RecorderModel::selectedCameraIndexChanged);
    // Set here without a signal of its own; only the first-frame connection announces it, after
    // this refresh.
    hasFirstFrame_ = recorder_.firstFrame() != nullptr;
    std::lock_guard lock(firstFrameMutex_);
    firstFrame_ = recorder_.firstFrame();
}

void RecorderModel::setSelectedCameraUID(const QString& uid) {
    recorder_.setSelectedCameraUID(uid.isEmpty() ? std::nullopt : std::optional(uid.toStdString()));
}

QImage RecorderModel::firstFrameImage() const {
    std::shared_ptr<const platform::PixelBuffer> frame;
    {
        std::lock_guard lock(firstFrameMutex_);
        // Only the pointer is copied under the lock; the image conversion runs outside it. The
        // copied shared pointer keeps the buffer alive even if refresh() swaps the frame
        // meanwhile.
        frame = firstFrame_;
    }
    return frameImage(frame);
}

void RecorderModel::prepare() {
    recorder_.prepare();
}

void RecorderModel::refreshCameras() {
    recorder_.refreshCameras();
}

void RecorderModel::stop(bool cancel) {
    recorder_.stop(cancel);
}

}  // namespace velmora::ui
