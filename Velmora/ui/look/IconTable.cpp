/*
 * Maps the program's symbol names to Material Icons code points, each with an optional left-right
 * flip and an optional badge glyph, and sizes the icon font from a point size. The table is a
 * function-local static hash built on the first lookup. An unknown name yields no value, and the
 * caller chooses the placeholder.
 */
#include "Velmora/ui/look/IconTable.h"

#include <QHash>
#include <cmath>

namespace velmora {

namespace {

// Material's "replay" in a filled circle turns anticlockwise: flipped, it turns clockwise.
constexpr IconGlyph kClockwiseInCircle{0xE9D8, true};
// Its cycle arrows in a filled circle: a loop in a circle.
constexpr IconGlyph kCycleInCircle{0xE2E7};
// The wifi arcs with an exclamation mark beside them: the font's own "bad wifi" glyph is a filled
// wedge that reads as a blot at chip sizes.
constexpr IconGlyph kWifiExclamation{0xE63E, false, 0xE645};

}  // namespace

int iconPixelSize(double points) {
    constexpr double kScale = 1.4;
    // Rounds to the nearest whole pixel: 12 points gives 16.8, so 17; 10 points gives exactly 14;
    // 13 points gives 18.2, so 18.
    return static_cast<int>(std::lround(points * kScale));
}

std::optional<IconGlyph> iconGlyph(const QString& symbol) {
    // Built once, on the first call, and only read afterwards. Keys are exact, case-sensitive
    // names, so another spelling or a trailing space is a miss. Entries written as a bare code
    // point leave mirrored false and badge 0; only the three named constants carry a flip or a
    // badge. Several outline and filled names share one code point (camera and camera.fill,
    // gearshape and gearshape.fill, pin and pin.fill), so those pairs draw the same. The
    // questionmark.circle entry uses the same code point as kMissingIconCodePoint.
    static const QHash<QString, IconGlyph> table{
        {QStringLiteral("arrow.clockwise"), {0xE5D5}},
        {QStringLiteral("arrow.clockwise.circle.fill"), kClockwiseInCircle},
        {QStringLiteral("arrow.down.circle"), {0xF181}},
        {QStringLiteral("arrow.down.circle.fill"), {0xF000}},
        {QStringLiteral("arrow.left.arrow.right"), {0xE8D4}},
        {QStringLiteral("arrow.right"), {0xE5C8}},
        {QStringLiteral("arrow.triangle.2.circlepath"), {0xE627}},
        {QStringLiteral("arrow.uturn.backward"), {0xE166}},
        {QStringLiteral("camera"), {0xE412}},
        {QStringLiteral("camera.aperture"), {0xE3AF}},
        {QStringLiteral("camera.fill"), {0xE412}},
        {QStringLiteral("checkmark"), {0xE5CA}},
        {QStringLiteral("checkmark.circle.fill"), {0xE86C}},
        {QStringLiteral("chevron.left"), {0xE5CB}},
        {QStringLiteral("chevron.right"), {0xE5CC}},
        {QStringLiteral("chevron.up.chevron.down"), {0xE5D7}},
        {QStringLiteral("circle"), {0xE836}},
        {QStringLiteral("circle.fill"), {0xEF4A}},
        {QStringLiteral("circle.lefthalf.filled"), {0xEB37}},
        {QStringLiteral("doc.on.doc"), {0xE14D}},
        {QStringLiteral("dot.radiowaves.left.and.right"), {0xE51E}},
        {QStringLiteral("ellipsis"), {0xE5D3}},
        {QStringLiteral("exclamationmark.circle"), {0xE001}},
        {QStringLiteral("exclamationmark.triangle.fill"), {0xE002}},
        {QStringLiteral("film.stack"), {0xE04A}},
        {QStringLiteral("folder.fill"), {0xE2C7}},
        {QStringLiteral("gearshape"), {0xE8B8}},
        {QStringLiteral("gearshape.fill"), {0xE8B8}},
        {QStringLiteral("info.circle"), {0xE88F}},
        {QStringLiteral("keyboard"), {0xE312}},
        {QStringLiteral("lock.shield"), {0xE32A}},
        {QStringLiteral("lock.shield.fill"), {0xE32A}},
        {QStringLiteral("moon.zzz.fill"), {0xEF44}},
        {QStringLiteral("pencil"), {0xE3C9}},
        {QStringLiteral("pin"), {0xF10D}},
        {QStringLiteral("pin.fill"), {0xF10D}},
        {QStringLiteral("pin.slash"), {0xE0C7}},
        {QStringLiteral("pip.exit"), {0xE911}},
        {QStringLiteral("power"), {0xE8AC}},
        {QStringLiteral("puzzlepiece.extension"), {0xE87B}},
        {QStringLiteral("puzzlepiece.extension.fill"), {0xE87B}},
        {QStringLiteral("questionmark.circle"), {0xE8FD}},
        {QStringLiteral("record.circle"), {0xE837}},
        {QStringLiteral("repeat"), {0xE040}},
        {QStringLiteral("repeat.circle.fill"), kCycleInCircle},
        {QStringLiteral("slider.horizontal.3"), {0xE429}},
        {QStringLiteral("snowflake"), {0xEB3B}},
        {QStringLiteral("sparkles"), {0xE65F}},
        {QStringLiteral("square.and.arrow.down"), {0xE2C4}},
        {QStringLiteral("square.and.arrow.up"), {0xE6B8}},
        {QStringLiteral("square.grid.3x3"), {0xE3EC}},
        {QStringLiteral("square.grid.3x3.fill"), {0xE5C3}},
        {QStringLiteral("timer"), {0xE425}},
        {QStringLiteral("trash"), {0xE872}},
        {QStringLiteral("video.badge.plus"), {0xE070}},
        {QStringLiteral("video.fill"), {0xE04B}},
        {QStringLiteral("video.slash.fill"), {0xE04C}},
        {QStringLiteral("wifi.exclamationmark"), kWifiExclamation},
        {QStringLiteral("xmark"), {0xE5CD}},
        {QStringLiteral("xmark.circle.fill"), {0xE5C9}},
        {QStringLiteral("xmark.octagon.fill"), {0xE99A}},
    };
    // A single lookup serves both the test and the value.
    const auto it = table.constFind(symbol);
    if (it == table.constEnd()) {
        return std::nullopt;
    }
    // Returns a copy of the entry, so callers never touch the table itself.
    return *it;
}

}  // namespace velmora
