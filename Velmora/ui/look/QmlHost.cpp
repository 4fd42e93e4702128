#include "Velmora/ui/look/QmlHost.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QQmlEngine>
#include <QQuickStyle>

// The module is a static library: its plugin is linked in and imported here.
Q_IMPORT_QML_PLUGIN(VelmoraPlugin)

namespace velmora {

void prepareQmlEngine(QQmlEngine& engine) {
    // Unpinned, Quick Controls would pick a style from the desktop.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // The module's qmldir is ":/Velmora/qmldir".
    engine.addImportPath(QStringLiteral("qrc:/"));
}

}  // namespace velmora
