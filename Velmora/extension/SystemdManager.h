#pragma once

#include <QDBusConnection>
#include <QList>
#include <QString>
#include <QVariant>

#include <chrono>

namespace velmora {

// Blocking calls to a systemd manager (org.freedesktop.systemd1) on a D-Bus connection: the user
// manager on the session bus. Each call waits for its reply up to the timeout.
//
// Any thread but the main one: a call blocks its caller.
class SystemdManager {
public:
    struct Reply {
        enum class Status {
            ok,
            unreachable,  // no bus, nobody owns the manager's name and the bus cannot start
                          // it, or no answer in time
            failed,       // the manager answered with an error
        };
        Status status = Status::ok;
        QString errorName;  // D-Bus error name when not ok
        QString message;    // its text
        QList<QVariant> arguments;

        [[nodiscard]] bool ok() const { return status == Status::ok; }
    };

    SystemdManager(QDBusConnection connection, std::chrono::milliseconds timeout);

    // Re-reads every unit file, so that a new or changed unit is known.
    Reply reload();
    // The unit file's state ("enabled", "disabled", "masked", ...) in arguments[0].
    Reply unitFileState(const QString& unit);
    // Creates the unit's [Install] links (in the user's config), replacing links in the way.
    Reply enableUnitFiles(const QString& unit);
    Reply disableUnitFiles(const QString& unit);
    // Starts the unit, or stops and starts it when it runs, so that a new ExecStart takes effect.
    Reply restartUnit(const QString& unit);
    Reply stopUnit(const QString& unit);

    // The manager's error for a masked unit.
    static constexpr const char* kUnitMaskedError = "org.freedesktop.systemd1.UnitMasked";
    // The manager's error for a unit it does not know.
    static constexpr const char* kNoSuchUnitError = "org.freedesktop.systemd1.NoSuchUnit";

private:
    Reply call(const QString& method, const QList<QVariant>& arguments);

    QDBusConnection connection_;
    std::chrono::milliseconds timeout_;
};

}  // namespace velmora
