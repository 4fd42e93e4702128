/*
 * Turns each manager request into one blocking D-Bus method call and sorts the answer three ways.
 * Each public method names a Manager method and packs its arguments, and call() sends them to the
 * fixed service, path and interface with the configured timeout. An answer that is not a reply
 * becomes unreachable or failed depending on its error name, so callers can tell "nobody answered"
 * apart from "the manager said no".
 */
#include "Velmora/extension/SystemdManager.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QStringList>

#include <array>

namespace velmora {

namespace {

// The manager's well-known bus name, its object path and its interface; every call goes to these
// three.
constexpr const char* kService = "org.freedesktop.systemd1";
constexpr const char* kPath = "/org/freedesktop/systemd1";
constexpr const char* kInterface = "org.freedesktop.systemd1.Manager";
// The job mode passed to RestartUnit and StopUnit; with "replace" the new job takes the place of a
// conflicting queued one instead of failing.
constexpr const char* kJobMode = "replace";

// Errors that say nobody answered, as opposed to an answer that is an error. Every error of the
// bus's own activation ("...Error.Spawn.ChildExited", ...) is one: the bus found no manager and
// could not start one, as where a session bus offers to start systemd through a service file
// whose command only fails.
bool meansUnreachable(const QString& errorName) {
    // A prefix test covers the whole Spawn family at once, including names the list below does not
    // spell out.
    if (errorName.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn."))) {
        return true;
    }
    // Built once on first use; the remaining names are matched exactly.
    static const std::array<QString, 8> kNames{
        QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"),
        QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"),
        QStringLiteral("org.freedesktop.DBus.Error.NoReply"),
        QStringLiteral("org.freedesktop.DBus.Error.Timeout"),
        QStringLiteral("org.freedesktop.DBus.Error.TimedOut"),
        QStringLiteral("org.freedesktop.DBus.Error.NoServer"),
        QStringLiteral("org.freedesktop.DBus.Error.Disconnected"),
        QStringLiteral("org.freedesktop.DBus.Error.SpawnFailed"),
    };
    for (const auto& name : kNames) {
        if (errorName == name) {
            return true;
        }
    }
    return false;
}

}  // namespace

SystemdManager::SystemdManager(QDBusConnection connection, std::chrono::milliseconds timeout)
    : connection_(std::move(connection)), timeout_(timeout) {}

SystemdManager::Reply SystemdManager::reload() {
    return call(QStringLiteral("Reload"), {});
}

SystemdManager::Reply SystemdManager::unitFileState(const QString& unit) {
    return call(QStringLiteral("GetUnitFileState"), {unit});
}

SystemdManager::Reply SystemdManager::enableUnitFiles(const QString& unit) {
    // runtime = false (a lasting link in the user's config), force = true.
    return call(QStringLiteral("EnableUnitFiles"), {QStringList{unit}, false, true});
}

SystemdManager::Reply SystemdManager::disableUnitFiles(const QString& unit) {
    // DisableUnitFiles takes (files, runtime) and no force flag; runtime false matches the lasting
    // link that enableUnitFiles creates.
    return call(QStringLiteral("DisableUnitFiles"), {QStringList{unit}, false});
}

SystemdManager::Reply SystemdManager::restartUnit(const QString& unit) {
    return call(QStringLiteral("RestartUnit"), {unit, QString::fromLatin1(kJobMode)});
}

SystemdManager::Reply SystemdManager::stopUnit(const QString& unit) {
    return call(QStringLiteral("StopUnit"), {unit, QString::fromLatin1(kJobMode)});
}

SystemdManager::Reply SystemdManager::call(const QString& method,
                                           const QList<QVariant>& arguments) {
    Reply reply;
    // On a disconnected connection no message is sent. The reply is given the NoServer error name,
    // so callers see the same unreachable shape as a bus that did answer with that error.
    if (!connection_.isConnected()) {
        reply.status = Reply::Status::unreachable;
        reply.errorName = QStringLiteral("org.freedesktop.DBus.Error.NoServer");
        reply.message = connection_.lastError().isValid() ? connection_.lastError().message()
                                                          : QStringLiteral("no session bus");
        return reply;
    }
    QDBusMessage message =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kInterface), method);
    message.setArguments(arguments);
    const QDBusMessage answer =
        connection_.call(message, QDBus::Block, static_cast<int>(timeout_.count()));
    // Anything other than a method reply, such as an error message or a call that got no answer,
    // goes down the error path below.
    if (answer.type() == QDBusMessage::ReplyMessage) {
        reply.arguments = answer.arguments();
        return reply;
    }
    reply.errorName = answer.errorName();
    reply.message = answer.errorMessage();
    reply.status =
        meansUnreachable(reply.errorName) ? Reply::Status::unreachable : Reply::Status::failed;
    return reply;
}

}  // namespace velmora
