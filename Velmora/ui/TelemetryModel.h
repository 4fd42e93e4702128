#pragma once

#include <QObject>

#include <memory>

namespace velmora {
class Telemetry;
}

namespace velmora::ui {

// The telemetry switch of the settings' privacy section. Without a gate it reads off and
// switching does nothing.
// Main thread only.
class TelemetryModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)

public:
    explicit TelemetryModel(std::shared_ptr<Telemetry> telemetry, QObject* parent = nullptr);

    [[nodiscard]] bool enabled() const;
    void setEnabled(bool enabled);

signals:
    void enabledChanged();

private:
    const std::shared_ptr<Telemetry> telemetry_;
};

}  // namespace velmora::ui
