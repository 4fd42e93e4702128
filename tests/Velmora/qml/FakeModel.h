#pragma once

// A small stand-in for the model's QML surface: the enums under `import Velmora.Model` and an
// `appState` with the properties the shell's views read.

#include <QtQml/qqml.h>
#include <QObject>

namespace velmora::test {

namespace FakeMenuRoute {
Q_NAMESPACE
enum Value { Home, Record, Studio, Library, Settings, Onboarding };
Q_ENUM_NS(Value)
}  // namespace FakeMenuRoute

namespace FakeAppMode {
Q_NAMESPACE
enum Value { Idle, Live, Loop };
Q_ENUM_NS(Value)
}  // namespace FakeAppMode

namespace FakeToastEvent {
Q_NAMESPACE
enum Value { Looping, Live, DeferredLive, Warming, FxFrozen, FxOn, FxUnfrozen };
Q_ENUM_NS(Value)
}  // namespace FakeToastEvent

class FakeAppState : public QObject {
    Q_OBJECT
    Q_PROPERTY(int route READ route WRITE setRoute NOTIFY routeChanged)
    Q_PROPERTY(int mode READ mode WRITE setMode NOTIFY modeChanged)
public:
    [[nodiscard]] int route() const { return route_; }
    void setRoute(int route) {
        if (route != route_) {
            route_ = route;
            emit routeChanged();
        }
    }
    [[nodiscard]] int mode() const { return mode_; }
    void setMode(int mode) {
        if (mode != mode_) {
            mode_ = mode;
            emit modeChanged();
        }
    }

signals:
    void routeChanged();
    void modeChanged();

private:
    int route_ = FakeMenuRoute::Home;
    int mode_ = FakeAppMode::Idle;
};

// Registers the enums under `Velmora.Model` 1.0, once per process.
void registerFakeModelTypes();

}  // namespace velmora::test
