#include "Velmora/ui/TelemetryModel.h"

#include "Velmora/core/telemetry/Telemetry.h"

namespace velmora::ui {

TelemetryModel::TelemetryModel(std::shared_ptr<Telemetry> telemetry, QObject* parent)
    : QObject(parent), telemetry_(std::move(telemetry)) {}

bool TelemetryModel::enabled() const {
    return telemetry_ && telemetry_->isEnabled();
}

void TelemetryModel::setEnabled(bool enabled) {
    if (!telemetry_) {
        return;
    }
    const bool before = telemetry_->isEnabled();
    telemetry_->setEnabled(enabled);
    if (telemetry_->isEnabled() != before) {
        emit enabledChanged();
    }
}

}  // namespace velmora::ui
