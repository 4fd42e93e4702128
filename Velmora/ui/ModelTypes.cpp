#include "Velmora/ui/ModelTypes.h"

namespace velmora::ui::modeltypes {

namespace {

// The engine property that holds an engine's instance of a singleton type, named after the
// type's class. The types are registered once per process, while each engine shows its own
// composition root's instances.
QByteArray engineKeyOf(const QMetaObject& type) {
    return QByteArray("velmora.singleton.") + type.className();
}

}  // namespace

QObject* engineInstance(QQmlEngine& engine, const QMetaObject& type) {
    return engine.property(engineKeyOf(type)).value<QObject*>();
}

void setEngineInstance(QQmlEngine& engine, const QMetaObject& type, QObject& instance) {
    engine.setProperty(engineKeyOf(type), QVariant::fromValue(&instance));
}

}  // namespace velmora::ui::modeltypes
