/*
 * Thin wrappers over QDBusConnection's named connections: open picks the environment's session bus
 * or an explicit address, and close disconnects by name.
 */
#include "Velmora/runtime/SessionBus.h"

namespace velmora::SessionBus {

QDBusConnection open(const QString& address, const QString& name) {
    if (address.isEmpty()) {
        return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    }
    return QDBusConnection::connectToBus(address, name);
}

void close(const QString& name) {
    QDBusConnection::disconnectFromBus(name);
}

}  // namespace velmora::SessionBus
