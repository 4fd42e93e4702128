/*
 * Registers the three fake enum namespaces with QML as uncreatable types under Velmora.Model 1.0,
 * so tests can import them.
 */
#include "tests/Velmora/qml/FakeModel.h"

namespace velmora::test {

void registerFakeModelTypes() {
    // A function-local static runs this lambda only on the first call, so repeated calls never
    // register twice.
    static const bool once = [] {
        const char* uri = "Velmora.Model";
        // QML reports this message when code tries to create one of these types.
        const QString reason = QStringLiteral("enumeration");
        qmlRegisterUncreatableMetaObject(FakeMenuRoute::staticMetaObject, uri, 1, 0, "MenuRoute",
                                         reason);
        qmlRegisterUncreatableMetaObject(FakeAppMode::staticMetaObject, uri, 1, 0, "AppMode",
                                         reason);
        qmlRegisterUncreatableMetaObject(FakeToastEvent::staticMetaObject, uri, 1, 0, "ToastEvent",
                                         reason);
        return true;
    }();
    (void)once;
}

}  // namespace velmora::test
