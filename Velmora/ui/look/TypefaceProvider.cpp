/*
 * Exposes the typeface rule to QML and feeds it whether the named font is installed.
 */
#include "Velmora/ui/look/TypefaceProvider.h"

#include <QDebug>

#include "Velmora/ui/look/FontAvailability.h"
#include "Velmora/ui/look/TypefaceRule.h"

namespace velmora {

QFont TypefaceProvider::font(const QString& postScriptName, int pixelSize) const {
    // An unknown name only warns, and typefaceFont still returns the system font at that size.
    if (!typeface(postScriptName)) {
        qWarning().noquote() << "Typeface: unknown typeface" << postScriptName;
    }
    return typefaceFont(postScriptName, pixelSize, velmora::isFontAvailable(postScriptName));
}

bool TypefaceProvider::isFontAvailable(const QString& postScriptName) const {
    return velmora::isFontAvailable(postScriptName);
}

}  // namespace velmora
