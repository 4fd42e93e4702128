#pragma once

#include <QFont>
#include <QString>
#include <optional>

namespace velmora {

// How the system font stands in for a missing typeface.
enum class FontDesign {
    Default,
    Rounded,
    Monospaced,
};

// One of the program's five typefaces: its family and weight when installed, and the system
// font's weight and design that replace it when not.
struct Typeface {
    QString postScriptName;
    QString family;
    QFont::Weight weight = QFont::Normal;
    QFont::Weight fallbackWeight = QFont::Normal;
    FontDesign fallbackDesign = FontDesign::Default;
};

// The row of a PostScript name; none for a name that is not one of the five.
[[nodiscard]] std::optional<Typeface> typeface(const QString& postScriptName);

// The font to draw a text in: the typeface at `pixelSize` when `available`, else the system font
// of that size with the typeface's fallback weight and design. An unknown name gives the system
// font of that size.
[[nodiscard]] QFont typefaceFont(const QString& postScriptName, int pixelSize, bool available);

}  // namespace velmora
