#include "Velmora/ui/look/IconTable.h"

#include <QHash>

namespace velmora {

std::optional<char32_t> iconCodePoint(const QString& symbol) {
    static const QHash<QString, char32_t> table{
        {QStringLiteral("arrow.uturn.backward"), 0xE166},
        {QStringLiteral("camera.aperture"), 0xE3AF},
        {QStringLiteral("chevron.left"), 0xE5CB},
        {QStringLiteral("circle"), 0xE836},
        {QStringLiteral("circle.fill"), 0xEF4A},
        {QStringLiteral("dot.radiowaves.left.and.right"), 0xE51E},
        {QStringLiteral("moon.zzz.fill"), 0xEF44},
        {QStringLiteral("repeat"), 0xE040},
        {QStringLiteral("snowflake"), 0xEB3B},
        {QStringLiteral("timer"), 0xE425},
        {QStringLiteral("wifi.exclamationmark"), 0xF066},
    };
    const auto it = table.constFind(symbol);
    if (it == table.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

}  // namespace velmora
