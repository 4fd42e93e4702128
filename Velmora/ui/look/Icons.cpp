#include "Velmora/ui/look/Icons.h"

#include <QDebug>

#include "Velmora/ui/look/IconTable.h"

namespace velmora {

QString Icons::glyph(const QString& symbol) const {
    if (symbol.isEmpty()) {
        return {};
    }
    const std::optional<char32_t> codePoint = iconCodePoint(symbol);
    if (!codePoint) {
        qWarning().noquote() << "Icon: no glyph for symbol" << symbol;
    }
    const char32_t shown = codePoint.value_or(kMissingIconCodePoint);
    return QString::fromUcs4(&shown, 1);
}

bool Icons::has(const QString& symbol) const {
    return iconCodePoint(symbol).has_value();
}

}  // namespace velmora
