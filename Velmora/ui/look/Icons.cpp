/*
 * Exposes the icon table to QML. Each invokable looks the name up again in IconTable and turns the
 * chosen code point into a one-character string, or into an empty string when there is nothing to
 * draw.
 */
#include "Velmora/ui/look/Icons.h"

#include <QDebug>

#include "Velmora/ui/look/IconTable.h"

namespace velmora {

namespace {

QString text(char32_t codePoint) {
    // Code point 0 is the table's mark for no badge, so it gives an empty string rather than a NUL
    // character.
    return codePoint == 0 ? QString() : QString::fromUcs4(&codePoint, 1);
}

}  // namespace

QString Icons::glyph(const QString& symbol) const {
    if (symbol.isEmpty()) {
        return {};
    }
    const std::optional<IconGlyph> glyph = iconGlyph(symbol);
    if (!glyph) {
        qWarning().noquote() << "Icon: no glyph for symbol" << symbol;
    }
    // An unknown name still draws the question-mark placeholder, with a warning logged on every
    // call.
    return text(glyph ? glyph->codePoint : kMissingIconCodePoint);
}

bool Icons::has(const QString& symbol) const {
    return iconGlyph(symbol).has_value();
}

QString Icons::badge(const QString& symbol) const {
    const std::optional<IconGlyph> glyph = iconGlyph(symbol);
    // Both an unknown name and a name without a badge give an empty string.
    return glyph ? text(glyph->badge) : QString();
}

bool Icons::mirrored(const QString& symbol) const {
    const std::optional<IconGlyph> glyph = iconGlyph(symbol);
    return glyph && glyph->mirrored;
}

int Icons::pixelSize(qreal points) const {
    return iconPixelSize(points);
}

}  // namespace velmora
