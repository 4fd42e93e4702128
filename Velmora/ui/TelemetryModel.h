#pragma once

#include <QObject>

#include <memory>

namespace velmora {
class Telemetry;
namespace platform {
class Defaults;
}
}  // namespace velmora

namespace velmora::ui {

// The telemetry switch of the settings' privacy section: the stored setting "telemetryEnabled" of
// the program's own defaults (absent reads on), which the next launch reads to decide whether
// to start the clients. Each change is stored, then handed to the gate. Without defaults the
// switch reads on and a change is only handed to the gate; without a gate nothing else happens.
// Main thread only.
class TelemetryModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)

public:
    TelemetryModel(std::shared_ptr<Telemetry> telemetry,
                   std::shared_ptr<platform::Defaults> userDefaults, QObject* parent = nullptr);

    [[nodiscard]] bool enabled() const;
    void setEnabled(bool enabled);

signals:
    void enabledChanged();

private:
    const std::shared_ptr<Telemetry> telemetry_;
    const std::shared_ptr<platform::Defaults> userDefaults_;
};

}  // namespace velmora::ui
