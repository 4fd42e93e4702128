#include "Velmora/ui/look/IconTable.h"

#include <QHash>

namespace velmora {

std::optional<char32_t> iconCodePoint(const QString& symbol) {
    static const QHash<QString, char32_t> table{
        {QStringLiteral("arrow.left.arrow.right"), 0xE8D4},
        {QStringLiteral("arrow.uturn.backward"), 0xE166},
        {QStringLiteral("camera.aperture"), 0xE3AF},
        {QStringLiteral("checkmark"), 0xE5CA},
        {QStringLiteral("chevron.left"), 0xE5CB},
        {QStringLiteral("circle"), 0xE836},
        {QStringLiteral("circle.fill"), 0xEF4A},
        {QStringLiteral("dot.radiowaves.left.and.right"), 0xE51E},
        {QStringLiteral("ellipsis"), 0xE5D3},
        {QStringLiteral("film.stack"), 0xE04A},
        {QStringLiteral("moon.zzz.fill"), 0xEF44},
        {QStringLiteral("pencil"), 0xE3C9},
        {QStringLiteral("pin"), 0xF10D},
        {QStringLiteral("pin.fill"), 0xF10D},
        {QStringLiteral("pin.slash"), 0xE0C7},
        {QStringLiteral("repeat"), 0xE040},
        {QStringLiteral("slider.horizontal.3"), 0xE429},
        {QStringLiteral("snowflake"), 0xEB3B},
        {QStringLiteral("sparkles"), 0xE65F},
        {QStringLiteral("square.and.arrow.down"), 0xE2C4},
        {QStringLiteral("square.and.arrow.up"), 0xE6B8},
        {QStringLiteral("square.grid.3x3"), 0xE3EC},
        {QStringLiteral("square.grid.3x3.fill"), 0xE5C3},
        {QStringLiteral("timer"), 0xE425},
        {QStringLiteral("trash"), 0xE872},
        {QStringLiteral("video.slash.fill"), 0xE04C},
        {QStringLiteral("wifi.exclamationmark"), 0xF066},
        {QStringLiteral("xmark.circle.fill"), 0xE5C9},
    };
    const auto it = table.constFind(symbol);
    if (it == table.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

}  // namespace velmora
