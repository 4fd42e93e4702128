#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace velmora {

// The studio screen's rules for QML. Clip ids are text, empty for none.
class StudioRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // {toLoop, instruction, ghostClipId}.
    Q_INVOKABLE QVariantMap target(bool targetIsLive, const QString& targetClipId,
                                   const QString& activeClipId) const;
    // "none", "perform" or "aligned".
    Q_INVOKABLE QString keyOperation(bool targetIsLive, bool shift) const;
};

}  // namespace velmora
