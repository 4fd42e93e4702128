#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QSet>

namespace velmora {

// Symbol names to glyphs of the "Material Icons" font, for the Icon component.
class Icons : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString family READ family CONSTANT)
public:
    using QObject::QObject;

    [[nodiscard]] static QString family() { return QStringLiteral("Material Icons"); }

    // The glyph text of a symbol name; a placeholder glyph, with a warning, for an unknown name;
    // nothing for an empty one.
    Q_INVOKABLE QString glyph(const QString& symbol) const;
    // Whether the table knows the name.
    Q_INVOKABLE bool has(const QString& symbol) const;
    // The glyph text drawn small at the lower trailing corner of a composed symbol; nothing for
    // every other name.
    Q_INVOKABLE QString badge(const QString& symbol) const;
    // Whether the symbol's glyph is drawn flipped left to right.
    Q_INVOKABLE bool mirrored(const QString& symbol) const;
    // The icon font's pixel size for a symbol of `points` points.
    Q_INVOKABLE int pixelSize(qreal points) const;
};

}  // namespace velmora
