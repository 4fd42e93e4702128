#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

#include "Velmora/core/capture/RecordingEngine.h"
#include "Velmora/core/model/CameraListModel.h"
#include "platform/PixelBuffer.h"

namespace velmora {

class CameraSource;

// Recording as the record screen reads and drives it: the recorder's state with the failure's
// message, the save stage, the seconds recorded (also as "m:ss"), the cameras to pick from and
// the chosen one, whether the first frame of the recording exists, and the armed start (a start
// asked for while the camera gives no clean image yet waits for the first clean one, and can be
// dropped until then; arming is true while it waits).
//
// It is also what the screens read: the QML singleton `Recording` of the import "Velmora.Model".
// Each property announces its own change, only when its value changed (firstFrameChanged also
// when one first frame replaces another). Writing selectedCameraUID chooses the camera the
// recorder and the virtual camera pass through, and publishes it every time. A cancel asks for the
// home screen through cancelled(); whoever keeps the panel's route answers it.
//
// Main thread only, firstFrame() aside. The recorder and the camera source must outlive it.
class Recording final : public QObject {
    Q_OBJECT
    Q_PROPERTY(velmora::recorderstate::RecorderState state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(velmora::RecordingEngine::SaveStage saveStage READ saveStage NOTIFY saveStageChanged)
    Q_PROPERTY(double elapsed READ elapsed NOTIFY elapsedChanged)
    // The seconds recorded as "m:ss", for the record screen's timer.
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY elapsedChanged)
    Q_PROPERTY(velmora::CameraListModel* cameras READ cameras CONSTANT)
    Q_PROPERTY(QString selectedCameraUID READ selectedCameraUID WRITE setSelectedCameraUID NOTIFY
                   selectedCameraUIDChanged)
    // The chosen camera's row in `cameras`; -1 when none of them is chosen.
    Q_PROPERTY(int selectedCameraIndex READ selectedCameraIndex NOTIFY selectedCameraIndexChanged)
    Q_PROPERTY(bool hasFirstFrame READ hasFirstFrame NOTIFY firstFrameChanged)
    Q_PROPERTY(bool arming READ arming NOTIFY armingChanged)

public:
    // publish writes the shared state, which carries the chosen camera to the camera daemon.
    Recording(RecordingEngine& recorder, CameraSource& cameraSource, std::function<void()> publish,
              QObject* parent = nullptr);

    [[nodiscard]] RecorderState state() const { return state_; }
    [[nodiscard]] const QString& message() const { return message_; }
    [[nodiscard]] RecordingEngine::SaveStage saveStage() const { return saveStage_; }
    [[nodiscard]] double elapsed() const { return elapsed_; }
    [[nodiscard]] QString elapsedText() const;
    [[nodiscard]] CameraListModel* cameras() { return &cameras_; }
    [[nodiscard]] const QString& selectedCameraUID() const { return selectedCameraUID_; }
    // Chooses the camera (an empty id clears the choice) and publishes.
    void setSelectedCameraUID(const QString& uid);
    [[nodiscard]] int selectedCameraIndex() const { return selectedCameraIndex_; }
    [[nodiscard]] bool hasFirstFrame() const { return hasFirstFrame_; }
    // The first recorded frame; null before it. Any thread.
    [[nodiscard]] std::shared_ptr<const platform::PixelBuffer> firstFrame() const;
    [[nodiscard]] bool arming() const { return arming_; }

    Q_INVOKABLE void prepare();
    Q_INVOKABLE void refreshCameras();
    // Starts recording once the camera gives a clean image (at once when it does already).
    // Only when the recorder is ready and no start is armed.
    Q_INVOKABLE void arm();
    // Drops an armed start.
    Q_INVOKABLE void disarm();
    // Drops an armed start, discards a running recording and asks for the home screen.
    Q_INVOKABLE void cancel();
    // Drops an armed start, then stops and saves a running recording.
    Q_INVOKABLE void stop();

signals:
    void stateChanged();
    void messageChanged();
    void saveStageChanged();
    void elapsedChanged();
    void selectedCameraUIDChanged();
    void selectedCameraIndexChanged();
    void firstFrameChanged();
    void armingChanged();
    // A cancel ran: the panel shows its home screen.
    void cancelled();

private:
    void refresh();
    void setArming(bool arming);
    [[nodiscard]] bool recorderIs(RecorderState kind) const;

    RecordingEngine& recorder_;
    CameraSource& cameraSource_;
    const std::function<void()> publish_;
    CameraListModel cameras_;
    RecorderState state_ = RecorderState::Idle;
    QString message_;
    RecordingEngine::SaveStage saveStage_ = RecordingEngine::SaveStage::None;
    double elapsed_ = 0.0;
    QString selectedCameraUID_;
    int selectedCameraIndex_ = -1;
    bool hasFirstFrame_ = false;
    bool arming_ = false;
    // The wait for the first clean camera image.
    QMetaObject::Connection armConnection_;
    mutable std::mutex firstFrameMutex_;
    std::shared_ptr<const platform::PixelBuffer> firstFrame_;  // guarded by firstFrameMutex_
};

}  // namespace velmora
