#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>

namespace velmora {

class CameraSource;
class RecordingEngine;

// The armed start of a recording: a start asked for while the camera gives no clean image yet
// waits for the first clean one, and can be dropped until then. armingRecording() is true while
// a start waits; its changes are announced by armingRecordingChanged() and then changed().
//
// Main thread only. The recorder and the camera source must outlive it.
class RecordingArm final : public QObject {
    Q_OBJECT

public:
    // showHome shows the panel's home screen.
    RecordingArm(RecordingEngine& recorder, CameraSource& cameraSource,
                 std::function<void()> showHome, QObject* parent = nullptr);

    [[nodiscard]] bool armingRecording() const { return armingRecording_; }

    // Starts recording once the camera gives a clean image (at once when it does already).
    // Only when the recorder is ready and no start is armed.
    void arm();
    // Drops an armed start.
    void disarm();
    // Drops an armed start, discards a running recording and shows the home screen.
    void cancel();

signals:
    void armingRecordingChanged();
    void changed();

private:
    void setArmingRecording(bool arming);
    [[nodiscard]] bool recorderReady() const;

    RecordingEngine& recorder_;
    CameraSource& cameraSource_;
    const std::function<void()> showHome_;
    bool armingRecording_ = false;
    // The wait for the first clean camera image.
    QMetaObject::Connection armConnection_;
};

}  // namespace velmora
