#pragma once

#include <QDBusArgument>
#include <QMetaType>
#include <QString>

// One entry of the user service manager's list of changed unit files (type, file, destination),
// as its Enable/Disable calls answer it over D-Bus.
struct UnitFileChange {
    QString type;
    QString file;
    QString destination;
};
Q_DECLARE_METATYPE(UnitFileChange)

inline QDBusArgument& operator<<(QDBusArgument& argument, const UnitFileChange& change) {
    argument.beginStructure();
    argument << change.type << change.file << change.destination;
    argument.endStructure();
    return argument;
}

inline const QDBusArgument& operator>>(const QDBusArgument& argument, UnitFileChange& change) {
    argument.beginStructure();
    argument >> change.type >> change.file >> change.destination;
    argument.endStructure();
    return argument;
}
