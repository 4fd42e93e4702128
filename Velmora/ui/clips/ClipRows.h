#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>

namespace velmora::ui {

// The clip pieces' rules for QML (singleton `ClipRows`):
//   ClipRows.look({ isActive, isNew, isPinned, isProcessing, isRenaming, hovering, focused,
//                   pinHovering, renameHovering, deleteHovering, canPin, canRename, canDelete,
//                   canRestyle })
//     → the row's look (ClipRowLook) as a map of the same field names, the background as
//       "clear", "hover" or "renaming", the context menu as a list of {kind, text, symbol,
//       destructive};
//   ClipRows.badge(styleName, showsFallback) → {label, symbol}, or null when no badge is drawn;
//   ClipRows.styleItems(styleName) → [{style, text, current}], one per style in menu order,
//       `style` being the LoopStyle value of `import Velmora.Model`.
// An empty style name is an absent one. Texts are the English source texts, to be shown through
// qsTranslate("ClipRows", text); a "%1" in one is the instant switch's shortcut in use.
class ClipRows : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE static QVariantMap look(const QVariantMap& inputs);
    Q_INVOKABLE static QVariant badge(const QString& styleName, bool showsFallback);
    Q_INVOKABLE static QVariantList styleItems(const QString& styleName);
};

}  // namespace velmora::ui
