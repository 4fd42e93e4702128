#pragma once

class QQmlEngine;

namespace velmora {

// Readies an engine for the program's QML module (`import Velmora`): the module's types, its
// import path, the pinned Quick Controls style and the items' states as assistive technology
// reads them (`AccessibleItem`). Call before the first component is created; the style and the
// accessible items are process-wide, so the first call fixes them.
void prepareQmlEngine(QQmlEngine& engine);

// The panel's and the toast's root items. qt_add_qml_module puts the module's files under
// ":/<URI>/" with RESOURCE_PREFIX "/", keeping their paths below the module's source folder.
inline constexpr const char* kPanelRootUrl = "qrc:/Velmora/qml/PanelRoot.qml";
inline constexpr const char* kToastViewUrl = "qrc:/Velmora/qml/ToastView.qml";

}  // namespace velmora
