/*
 * Mirrors an ExtensionLifecycle for QML: refresh copies its state kind, waiting build and
 * camera-in-use flag into cached fields through assignChanged, and runs on both lifecycle signals.
 * evaluate and applyUpdateNow forward straight to the lifecycle, and bundledVersion is read from
 * it on each call.
 */
#include "Velmora/ui/LifecycleModel.h"

#include "Velmora/core/model/AssignChanged.h"
#include "Velmora/extension/ExtensionLifecycle.h"

namespace velmora::ui {

LifecycleModel::LifecycleModel(ExtensionLifecycle& lifecycle, QObject* parent)
    : QObject(parent), lifecycle_(lifecycle) {
    connect(&lifecycle_, &ExtensionLifecycle::stateChanged, this, &LifecycleModel::refresh);
    connect(&lifecycle_, &ExtensionLifecycle::cameraOccupiedChanged, this,
            &LifecycleModel::refresh);
    // Without this first pass the fields keep their defaults (Healthy, empty, false) until the
    // lifecycle next signals.
    refresh();
}

void LifecycleModel::refresh() {
    const auto& state = lifecycle_.state();
    // Both spellings list the cases in the same order.
    assignChanged(this, state_, state.kind(), &LifecycleModel::stateChanged);
    assignChanged(this, availableVersion_, QString::fromStdString(state.available()),
                  &LifecycleModel::availableVersionChanged);
    assignChanged(this, cameraOccupied_, lifecycle_.cameraOccupied(),
                  &LifecycleModel::cameraOccupiedChanged);
}

QString LifecycleModel::bundledVersion() const {
    return lifecycle_.bundledVersionText();
}

void LifecycleModel::evaluate(bool isRecheck) {
    lifecycle_.evaluate(isRecheck);
}

void LifecycleModel::applyUpdateNow() {
    lifecycle_.applyUpdateNow();
}

}  // namespace velmora::ui
