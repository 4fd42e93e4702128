/*
 * Backs the privacy switch: enabled() reads the stored setting through TelemetryGate, and
 * setEnabled() stores a change in the defaults, hands it to the telemetry object, then notifies.
 */
#include "Velmora/ui/TelemetryModel.h"

#include "Velmora/core/telemetry/TelemetryGate.h"
#include "platform/Defaults.h"

namespace velmora::ui {

TelemetryModel::TelemetryModel(std::shared_ptr<Telemetry> telemetry,
                               std::shared_ptr<platform::Defaults> userDefaults, QObject* parent)
    : QObject(parent), telemetry_(std::move(telemetry)), userDefaults_(std::move(userDefaults)) {}

bool TelemetryModel::enabled() const {
    return TelemetryGate::settingIn(userDefaults_.get());
}

void TelemetryModel::setEnabled(bool enabled) {
    // A value equal to the current one returns early, so nothing is stored, handed on or
    // signalled.
    if (enabled == this->enabled()) {
        return;
    }
    if (userDefaults_) {
        userDefaults_->set(TelemetryGate::kSettingKey, enabled);
    }
    if (telemetry_) {
        telemetry_->setEnabled(enabled);
    }
    emit enabledChanged();
}

}  // namespace velmora::ui
