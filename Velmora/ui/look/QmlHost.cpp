#include "Velmora/ui/look/QmlHost.h"

#include "Velmora/ui/look/AccessibleItem.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QQmlEngine>
#include <QQuickStyle>
#include <mutex>

// The module is a static library: its plugin is linked in and imported here.
Q_IMPORT_QML_PLUGIN(VelmoraPlugin)

namespace velmora {

void prepareQmlEngine(QQmlEngine& engine) {
    // Unpinned, Quick Controls would pick a style from the desktop. The style can only be set
    // before the first engine loads the controls.
    static std::once_flag pinned;
    std::call_once(pinned, [] {
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        AccessibleItem::install();
    });
    // The module's qmldir is ":/Velmora/qmldir".
    engine.addImportPath(QStringLiteral("qrc:/"));
}

}  // namespace velmora
