#pragma once

#include <QObject>
#include <QString>

#include "Velmora/extension/ExtensionLifecycle.h"

namespace velmora::ui {

// The camera daemon's lifecycle as the settings read it: its state as an enum with the waiting
// build (empty unless an update is pending), whether the camera was found in use, and the build
// carried in the program.
// Main thread only; the lifecycle must outlive this object.
class LifecycleModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(velmora::lifecyclestate::LifecycleState state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString availableVersion READ availableVersion NOTIFY availableVersionChanged)
    Q_PROPERTY(bool cameraOccupied READ cameraOccupied NOTIFY cameraOccupiedChanged)
    Q_PROPERTY(QString bundledVersion READ bundledVersion CONSTANT)

public:
    explicit LifecycleModel(ExtensionLifecycle& lifecycle, QObject* parent = nullptr);

    [[nodiscard]] LifecycleState state() const { return state_; }
    [[nodiscard]] const QString& availableVersion() const { return availableVersion_; }
    [[nodiscard]] bool cameraOccupied() const { return cameraOccupied_; }
    [[nodiscard]] QString bundledVersion() const;

    Q_INVOKABLE void evaluate(bool isRecheck = false);
    Q_INVOKABLE void applyUpdateNow();

signals:
    void stateChanged();
    void availableVersionChanged();
    void cameraOccupiedChanged();

private:
    void refresh();

    ExtensionLifecycle& lifecycle_;
    LifecycleState state_ = LifecycleState::Healthy;
    QString availableVersion_;
    bool cameraOccupied_ = false;
};

}  // namespace velmora::ui
