#pragma once

#include <QtQml/qqmlregistration.h>
#include <QFont>
#include <QObject>

namespace velmora {

// The typeface rule for QML: `font: Typeface.font("JetBrainsMono-Medium", 10)`.
class TypefaceProvider : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Typeface)
    QML_SINGLETON
public:
    using QObject::QObject;

    // The typeface at `pixelSize` when installed, else the system font with its fallback weight
    // and design. Warns about a name that is not one of the program's typefaces.
    Q_INVOKABLE QFont font(const QString& postScriptName, int pixelSize) const;
    Q_INVOKABLE bool isFontAvailable(const QString& postScriptName) const;
};

}  // namespace velmora
