#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QVariantMap>

namespace velmora {

// The look tables of the camera modes and the toast events for QML. Colours are palette names
// (PaletteColor numbers): draw them with `Colors.resolve(style.color, Colors.dark)`.
class Styles : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // {color, textColor, symbol, label} of an AppMode.
    Q_INVOKABLE QVariantMap mode(int appMode) const;
    // {color, textColor, symbol, title} of a ToastEvent; the title in the current language.
    Q_INVOKABLE QVariantMap toast(int toastEvent) const;
};

}  // namespace velmora
