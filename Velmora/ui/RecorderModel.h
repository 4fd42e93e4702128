#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <memory>
#include <mutex>

#include "platform/PixelBuffer.h"

#include "Velmora/core/capture/RecordingEngine.h"
#include "Velmora/ui/CameraListModel.h"
#include "Velmora/core/capture/RecordingEngine.h"

namespace velmora::ui {

// The recorder as the record screen reads it: its state as an enum plus the failure's message,
// the save stage, the seconds recorded, the cameras to pick from and the chosen one, and whether
// the first frame of the recording exists (its picture: firstFrameImage(), or the image source
// "image://frame/first"). Each property signals only a real change.
// Main thread only; the recorder must outlive this object.
class RecorderModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(velmora::RecorderState state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(velmora::RecordingEngine::SaveStage saveStage READ saveStage NOTIFY saveStageChanged)
    Q_PROPERTY(double elapsed READ elapsed NOTIFY elapsedChanged)
    Q_PROPERTY(QObject* cameras READ cameras CONSTANT)
    Q_PROPERTY(QString selectedCameraUID READ selectedCameraUID WRITE setSelectedCameraUID NOTIFY
                   selectedCameraUIDChanged)
    // The chosen camera's row in `cameras`; -1 when none of them is chosen.
    Q_PROPERTY(int selectedCameraIndex READ selectedCameraIndex NOTIFY selectedCameraIndexChanged)
    Q_PROPERTY(bool hasFirstFrame READ hasFirstFrame NOTIFY firstFrameChanged)

public:
    explicit RecorderModel(RecordingEngine& recorder, QObject* parent = nullptr);

    [[nodiscard]] RecorderState state() const { return state_; }
    [[nodiscard]] const QString& message() const { return message_; }
    [[nodiscard]] RecordingEngine::SaveStage saveStage() const { return saveStage_; }
    [[nodiscard]] double elapsed() const { return elapsed_; }
    [[nodiscard]] CameraListModel* cameras() { return &cameras_; }
    [[nodiscard]] const QString& selectedCameraUID() const { return selectedCameraUID_; }
    // An empty id clears the choice.
    void setSelectedCameraUID(const QString& uid);
    [[nodiscard]] int selectedCameraIndex() const { return selectedCameraIndex_; }
    [[nodiscard]] bool hasFirstFrame() const { return hasFirstFrame_; }
    // The first recorded frame; a null image before it. Any thread.
    [[nodiscard]] QImage firstFrameImage() const;

    Q_INVOKABLE void prepare();
    Q_INVOKABLE void refreshCameras();
    Q_INVOKABLE void stop(bool cancel);

signals:
    void stateChanged();
    void messageChanged();
    void saveStageChanged();
    void elapsedChanged();
    void selectedCameraUIDChanged();
    void selectedCameraIndexChanged();
    // Also when one first frame replaces another.
    void firstFrameChanged();

private:
    void refresh();

    RecordingEngine& recorder_;
    CameraListModel cameras_;
    RecorderState state_ = RecorderState::Idle;
    QString message_;
    RecordingEngine::SaveStage saveStage_ = RecordingEngine::SaveStage::None;
    double elapsed_ = 0.0;
    QString selectedCameraUID_;
    int selectedCameraIndex_ = -1;
    bool hasFirstFrame_ = false;
    mutable std::mutex firstFrameMutex_;
    std::shared_ptr<const platform::PixelBuffer> firstFrame_;  // guarded by firstFrameMutex_
};

}  // namespace velmora::ui
