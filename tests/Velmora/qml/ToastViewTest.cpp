/*
 * Checks the toast view loaded through the QML test harness against a fixed table. For every
 * ToastEvent, in light and then dark appearance, it compares the title text, the accessible name,
 * the symbol glyph, the ink and tint colours, the title font size and the implicit width. A second
 * test checks two things: a longer title makes the toast wider, and the toast reports the
 * alert-message accessibility role.
 */
#include <QAccessible>

#include "Velmora/ui/look/PaletteValues.h"
#include "tests/Velmora/qml/QmlHarness.h"

namespace velmora::test {
namespace {

class ToastViewTest : public QmlTest {};

TEST_F(ToastViewTest, EachEventShowsItsTitleSymbolAndColours) {
    // Each row pairs an event with its exact title, the single code point of its symbol glyph, and
    // the two palette entries expected for tint and ink.
    struct Case {
        ToastEvent event;
        const char* title;
        char32_t symbol;
        PaletteColor tint;
        PaletteColor ink;
    };
    const Case cases[] = {
        {ToastEvent::Looping, "Looping \u2014 viewers see your clip", 0xE040, PaletteColor::Coral,
         PaletteColor::CoralInk},
        {ToastEvent::Live, "You're live", 0xE51E, PaletteColor::Mint, PaletteColor::MintInk},
        {ToastEvent::DeferredLive, "Going live when the loop ends", 0xE425, PaletteColor::Mint,
         PaletteColor::MintInk},
        {ToastEvent::Warming, "Getting a clean camera image\u2026", 0xE3AF, PaletteColor::Mint,
         PaletteColor::MintInk},
        {ToastEvent::FxFrozen, "Viewers see a frozen frame", 0xEB3B, PaletteColor::Coral,
         PaletteColor::CoralInk},
        {ToastEvent::FxOn, "Viewers see the effect", 0xE63E, PaletteColor::Coral,
         PaletteColor::CoralInk},
        {ToastEvent::FxUnfrozen, "Viewers see you live again", 0xE51E, PaletteColor::Mint,
         PaletteColor::MintInk},
    };
    QQuickItem* toast = loadUrl(QString::fromLatin1(kToastViewUrl));
    ASSERT_NE(toast, nullptr);
    // The appearance is switched before any event is set, so every case is checked against both
    // the light and the dark colour of the same palette entry.
    for (const bool dark : {false, true}) {
        palette()->setAppearance(dark ? Palette::Appearance::Dark : Palette::Appearance::Light);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.title);
            // The QML property is an int, so the enum goes in by its underlying value; settle()
            // then lets bindings and layout catch up before anything is read.
            toast->setProperty("event", static_cast<int>(c.event));
            settle();
            auto* title = child(toast, "toastTitle");
            auto* symbol = child(toast, "toastSymbol");
            EXPECT_EQ(title->property("text").toString(), QString::fromUtf8(c.title));
            EXPECT_EQ(accessibleName(toast), QString::fromUtf8(c.title));
            // The expected symbol is built from exactly one code point, so a glyph outside the
            // basic plane still compares as its surrogate pair.
            EXPECT_EQ(symbol->property("text").toString(), QString::fromUcs4(&c.symbol, 1));
            EXPECT_EQ(title->property("color").value<QColor>(), paletteColor(c.ink, dark));
            EXPECT_EQ(symbol->property("color").value<QColor>(), paletteColor(c.ink, dark));
            const QColor tint = child(toast, "toastTint")->property("color").value<QColor>();
            // Only the RGB part must match exactly; the tint is drawn translucent, so its alpha is
            // checked on its own against 0.16 within 0.005.
            EXPECT_EQ(tint.rgb(), paletteColor(c.tint, dark).rgb());
            EXPECT_NEAR(tint.alphaF(), 0.16, 0.005);
            // Margins: 16 + 16 around the row, 10 + 10, and 4 around the capsule.
            const double rowWidth = symbol->implicitWidth() + 8 + title->implicitWidth();
            // Example: a symbol 20 wide and a title 100 wide give a row of 128, so the toast must
            // be 128 + 32 + 8 = 168, within half a point.
            EXPECT_NEAR(toast->implicitWidth(), rowWidth + 32 + 8, 0.5);
            EXPECT_EQ(title->property("font").value<QFont>().pixelSize(), 13);
        }
    }
}

TEST_F(ToastViewTest, AWiderTitleWidensTheToast) {
    QQuickItem* toast = loadUrl(QString::fromLatin1(kToastViewUrl));
    ASSERT_NE(toast, nullptr);
    toast->setProperty("event", static_cast<int>(ToastEvent::Live));
    settle();
    const double shortWidth = toast->implicitWidth();
    toast->setProperty("event", static_cast<int>(ToastEvent::Looping));
    settle();
    // Live has a short title and Looping a long one; comparing against the first measured width
    // keeps the check free of font metrics, and more than 50 points shows the title drives the
    // width.
    EXPECT_GT(toast->implicitWidth(), shortWidth + 50);
    EXPECT_EQ(accessibleRole(toast), QAccessible::AlertMessage);
}

}  // namespace
}  // namespace velmora::test
