#pragma once

#include <QDBusConnection>
#include <QString>

namespace velmora {

// Connections to the user's session bus, named so that their owner can close them.
//
// Any thread: QtDBus runs the connection on its own thread, and blocking calls made on it from a
// thread without an event loop wait for their reply there.
namespace SessionBus {

// A connection named `name` to the bus at `address`; an empty address means the session bus of
// the environment (DBUS_SESSION_BUS_ADDRESS). The result may be disconnected (isConnected()).
[[nodiscard]] QDBusConnection open(const QString& address, const QString& name);

// Closes the connection named `name`.
void close(const QString& name);

}  // namespace SessionBus

}  // namespace velmora
