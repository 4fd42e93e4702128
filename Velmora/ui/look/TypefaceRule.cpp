/*
 * Holds the five typeface rows and builds a QFont from one. It looks up the row by PostScript
 * name, then uses either the installed family and weight, or the system general or fixed font with
 * the row's fallback weight and design.
 */
#include "Velmora/ui/look/TypefaceRule.h"

#include <QFontDatabase>
#include <QStringList>
#include <array>

namespace velmora {

namespace {

// Built once, on first use. The lookup is a linear scan in which the first match wins, so names
// must stay unique.
const std::array<Typeface, 5>& typefaces() {
    static const std::array<Typeface, 5> rows{{
        {QStringLiteral("CabinetGrotesk-Extrabold"), QStringLiteral("Cabinet Grotesk"),
         QFont::ExtraBold, QFont::ExtraBold, FontDesign::Rounded},
        {QStringLiteral("CabinetGrotesk-Bold"), QStringLiteral("Cabinet Grotesk"), QFont::Bold,
         QFont::Bold, FontDesign::Rounded},
        {QStringLiteral("JetBrainsMono-Bold"), QStringLiteral("JetBrains Mono"), QFont::Bold,
         QFont::Bold, FontDesign::Monospaced},
        {QStringLiteral("JetBrainsMono-Medium"), QStringLiteral("JetBrains Mono"), QFont::Medium,
         QFont::Medium, FontDesign::Monospaced},
        {QStringLiteral("JetBrainsMono-Regular"), QStringLiteral("JetBrains Mono"), QFont::Normal,
         QFont::Normal, FontDesign::Monospaced},
    }};
    return rows;
}

QFont systemFont(FontDesign design) {
    // Linux desktops have no rounded system design: the general font stands in for it.
    return QFontDatabase::systemFont(design == FontDesign::Monospaced ? QFontDatabase::FixedFont
                                                                      : QFontDatabase::GeneralFont);
}

}  // namespace

std::optional<Typeface> typeface(const QString& postScriptName) {
    for (const Typeface& row : typefaces()) {
        if (row.postScriptName == postScriptName) {
            return row;
        }
    }
    return std::nullopt;
}

QFont typefaceFont(const QString& postScriptName, int pixelSize, bool available) {
    const std::optional<Typeface> row = typeface(postScriptName);
    QFont font;
    // Both conditions are needed. A known name whose font is missing still uses its row's
    // fallback: JetBrainsMono-Medium with no font installed gives the fixed system font at Medium
    // weight.
    if (row && available) {
        font.setFamilies(QStringList{row->family});
        font.setWeight(row->weight);
    } else {
        // An unknown name has no row, so it takes the general system font at Normal weight.
        const FontDesign design = row ? row->fallbackDesign : FontDesign::Default;
        font = systemFont(design);
        font.setWeight(row ? row->fallbackWeight : QFont::Normal);
        // The style hint and fixed pitch steer Qt's font matching towards a monospaced face.
        if (design == FontDesign::Monospaced) {
            font.setStyleHint(QFont::Monospace);
            font.setFixedPitch(true);
        }
    }
    // Set last, so the pixel size replaces whatever size the system font carried.
    font.setPixelSize(pixelSize);
    return font;
}

}  // namespace velmora
