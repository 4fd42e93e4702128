/*
 * Tests the kit's QML components by loading them from snippets or files in the QmlTest harness,
 * under the light appearance unless a test switches it. Each test reads properties, accessibility
 * names and roles, or grabs the window's pixels and measures inked boxes and lightness.
 * ComponentsTest reads colours through QQmlProperty so that grouped paths such as "border.color"
 * work. ButtonTest adds a manual animation driver and hides settle() with a version that steps
 * animations, so a colour transition can be read at its end. Tests that need layout polish call
 * QmlTest::settle explicitly.
 */
#include <QAccessible>
#include <QTest>

#include "Velmora/core/hotkeys/HotkeyStore.h"
#include "tests/Velmora/qml/QmlHarness.h"

namespace velmora::test {
namespace {

class ComponentsTest : public QmlTest {
protected:
    // Forcing light keeps the fixed hex colours below valid whatever appearance an earlier test
    // left.
    void SetUp() override {
        QmlTest::SetUp();
        palette()->setAppearance(Palette::Appearance::Light);
    }
    // QQmlProperty::read handles dotted names. An unknown property yields an invalid QColor.
    QColor colour(QObject* item, const char* property) {
        return QQmlProperty::read(item, QString::fromLatin1(property)).value<QColor>();
    }
};

TEST_F(ComponentsTest, IconDrawsTheTableGlyphAndWarnsAboutAnUnknownName) {
    QQuickItem* icon = load(QStringLiteral("Icon { name: \"repeat\"; size: 20 }"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->property("text").toString(), QString(QChar(0xE040)));
    EXPECT_EQ(icon->property("font").value<QFont>().family(), QLatin1String("Material Icons"));
    // A size of 20 gives a pixel size of 28, which is 20 × 1.4, the same ratio the symbol's square
    // uses below.
    EXPECT_EQ(icon->property("font").value<QFont>().pixelSize(), 28);

    // The warning is announced before the bad name is set, because setting it emits the warning.
    expectWarning(QStringLiteral("no glyph for symbol no.such.symbol"));
    icon->setProperty("name", QStringLiteral("no.such.symbol"));
    // An unknown name falls back to a fixed glyph, while an empty name gives empty text.
    EXPECT_EQ(icon->property("text").toString(), QString(QChar(0xE8FD)));
    icon->setProperty("name", QString());
    EXPECT_EQ(icon->property("text").toString(), QString());
}

// The inked box of a symbol, black on white, drawn offscreen.
QRect inkedBox(const QImage& image) {
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 160) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

TEST_F(ComponentsTest, ASymbolOfNPointsInksAsMuchAsTheTextItSitsBeside) {
    // A circle of N points is about 1.17 N across; a chevron about 0.7 N high; a cross 0.8 N.
    struct Case {
        const char* name;
        int points;
        QSize ink;
    };
    // The expected ink follows the ratios in the comment above. For example, a circle at 11 points
    // inks 13 pixels, about 1.17 × 11.
    const Case cases[] = {
        {"chevron.left", 14, {6, 10}},
        {"xmark", 13, {10, 10}},
        {"circle", 11, {13, 13}},
        {"circle.fill", 17, {20, 20}},
        {"repeat", 20, {21, 23}},
        {"repeat.circle.fill", 56, {65, 65}},
        {"arrow.clockwise.circle.fill", 11, {13, 13}},
        {"wifi.exclamationmark", 10, {12, 7}},
        {"wifi.exclamationmark", 40, {52, 30}},
    };
    // A black icon centred on a white 100 × 100 frame makes inkedBox's threshold pick out only the
    // glyph.
    QQuickItem* frame =
        load(QStringLiteral(
                 "Rectangle { width: 100; height: 100; color: \"white\"; "
                 "Icon { objectName: \"icon\"; anchors.centerIn: parent; color: \"black\" } }"),
             QSize(100, 100));
    ASSERT_NE(frame, nullptr);
    auto* icon = child(frame, "icon");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " at " << c.points);
        icon->setProperty("name", QString::fromLatin1(c.name));
        icon->setProperty("size", c.points);
        settle();
        // The whole window is grabbed, so the box is in scene pixels.
        const QRect ink = inkedBox(grab());
        EXPECT_NEAR(ink.width(), c.ink.width(), 1);
        EXPECT_NEAR(ink.height(), c.ink.height(), 1);
        // Within the symbol's square and centred in it, a flipped glyph too.
        const QRectF square = icon->mapRectToScene(QRectF(0, 0, icon->width(), icon->height()));
        // The square is points × 1.4, rounded. At 14 points, 19.6 rounds to 20.
        EXPECT_NEAR(square.width(), std::lround(c.points * 1.4), 0.5);
        // Half a pixel of slack lets anti-aliased edges fall just outside the square.
        EXPECT_TRUE(square.adjusted(-0.5, -0.5, 0.5, 0.5).contains(QRectF(ink)));
        EXPECT_NEAR(QRectF(ink).center().x(), square.center().x(), 1);
    }
}

TEST_F(ComponentsTest, SectionLabelCapitalisesAndPutsTheOptionalSymbolFirst) {
    QQuickItem* label = load(QStringLiteral("SectionLabel { text: \"Live effects\" }"));
    ASSERT_NE(label, nullptr);
    auto* text = child(label, "sectionText");
    // The text is uppercased for display, but the accessible name keeps the original case.
    EXPECT_EQ(text->property("text").toString(), QLatin1String("LIVE EFFECTS"));
    EXPECT_FALSE(child(label, "sectionIcon")->isVisible());
    EXPECT_EQ(text->x(), 0);
    EXPECT_EQ(accessibleName(label), QLatin1String("Live effects"));
    EXPECT_EQ(colour(text, "color"), QColor(0x6E6C78));
    EXPECT_NEAR(text->property("font").value<QFont>().letterSpacing(), 0.5, 0.01);

    label->setProperty("icon", QStringLiteral("timer"));
    auto* icon = child(label, "sectionIcon");
    EXPECT_TRUE(icon->isVisible());
    settle();
    // With an icon the text starts 5 points after the icon's right edge; without one it starts at
    // 0.
    EXPECT_NEAR(text->x(), icon->x() + icon->width() + 5, 0.5);
}

TEST_F(ComponentsTest, NavHeaderCentresItsTitleAndHighlightsTheBackButtonOnHover) {
    QQuickItem* header = load(
        QStringLiteral("NavHeader { width: 400; title: \"A rather long title for a header\" }"),
        QSize(400, 48));
    ASSERT_NE(header, nullptr);
    auto* title = child(header, "headerTitle");
    // The title's centre maps to 200, the middle of the 400-wide header, even with a long title.
    EXPECT_NEAR(title->mapToItem(header, QPointF(title->width() / 2, 0)).x(), 200, 0.5);
    EXPECT_EQ(header->height(), 48);
    EXPECT_EQ(title->property("font").value<QFont>().pixelSize(), 16);
    EXPECT_EQ(title->property("font").value<QFont>().weight(), QFont::Bold);

    auto* back = child(header, "backButton");
    EXPECT_EQ(accessibleName(back), QLatin1String("Back"));
    EXPECT_EQ(accessibleRole(back), QAccessible::Button);
    auto* tip = header->findChild<QObject*>(QStringLiteral("backTip"));
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->property("text").toString(), QLatin1String("Back"));
    EXPECT_EQ(back->width(), 30);
    EXPECT_EQ(back->x(), 8);
    auto* circle = child(header, "backCircle");
    auto* symbol = child(header, "backSymbol");
    EXPECT_EQ(colour(circle, "color").alpha(), 0);
    EXPECT_EQ(colour(symbol, "color"), QColor(0x6E6C78));

    // (15, 15) is the centre of the 30-point back button.
    QTest::mouseMove(window_.get(), back->mapToScene(QPointF(15, 15)).toPoint());
    EXPECT_TRUE(header->property("hovering").toBool());
    // On hover the circle takes this colour at 0.7 alpha.
    EXPECT_EQ(colour(circle, "color").rgb(), QColor(0xE7E5EC).rgb());
    EXPECT_NEAR(colour(circle, "color").alphaF(), 0.7, 0.005);
    EXPECT_EQ(colour(symbol, "color"), QColor(0x1B1A1F));
    // (300, 24) is well clear of the back button, so hovering ends and the symbol returns to its
    // resting colour.
    QTest::mouseMove(window_.get(), QPoint(300, 24));
    EXPECT_FALSE(header->property("hovering").toBool());
    EXPECT_EQ(colour(symbol, "color"), QColor(0x6E6C78));
}

// The kit's tooltip: the control's help on the palette's surface in its text colour, in both
// appearances (never a bright box on the dark panel), after the kit's one delay.
TEST_F(ComponentsTest, HelpTipShowsInThePalettesColoursAfterTheKitsDelay) {
    QQuickItem* root = load(
        QStringLiteral("Item { width: 300; height: 120\n"
                       "    Button { objectName: \"control\"; x: 100; y: 60; width: 80; height: 30;"
                       " hoverEnabled: true\n"
                       "        HelpTip { visible: parent.hovered; text: \"Loop this clip\" } } }"),
        QSize(300, 120));
    ASSERT_NE(root, nullptr);
    // tooltipShownFor returns the tooltip object shown for the control, or null.
    QObject* tip = tooltipShownFor(child(root, "control"));
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->property("delay").toInt(), 500);
    auto* background = tip->property("background").value<QQuickItem*>();
    auto* text = tip->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(background, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->property("text").toString(), QStringLiteral("Loop this clip"));
    // Plain text keeps markup in help strings from being interpreted.
    EXPECT_EQ(text->property("textFormat").toInt(), Qt::PlainText);
    for (const auto appearance : {Palette::Appearance::Light, Palette::Appearance::Dark}) {
        palette()->setAppearance(appearance);
        settle();
        // The background is sampled 4 points in from its left edge at mid-height, allowing a
        // tolerance of 6.
        EXPECT_TRUE(
            near(pixel(background, {4, background->height() / 2}), palette()->surface(), 6));
        EXPECT_EQ(colour(text, "color"), palette()->textPrimary());
    }
}

TEST_F(ComponentsTest, DividersShowOnThePanelInBothAppearances) {
    struct Case {
        const char* file;
        std::vector<const char*> dividers;
    };
    const Case cases[] = {
        {"components/NavHeader.qml", {"headerDivider"}},
        {"home/HomeScreen.qml", {"headerDivider", "footerDivider"}},
    };
    for (const bool dark : {false, true}) {
        palette()->setAppearance(dark ? Palette::Appearance::Dark : Palette::Appearance::Light);
        for (const Case& c : cases) {
            // Each file is loaded again for each appearance. The window is painted with the panel
            // colour so the lines are compared against the panel.
            QQuickItem* screen = loadFile(QString::fromLatin1(c.file), QSize(400, 620));
            ASSERT_NE(screen, nullptr);
            window_->setColor(palette()->panelBackground());
            settle();
            const QImage image = grab();
            for (const char* name : c.dividers) {
                SCOPED_TRACE(testing::Message() << c.file << " " << name << (dark ? " dark" : ""));
                QQuickItem* line = child(screen, name);
                // One sample is taken on the line at its horizontal middle and one 3 pixels below
                // it, on plain panel.
                const QPoint on = line->mapToScene(QPointF(line->width() / 2, 0)).toPoint();
                const QColor drawn = image.pixelColor(on);
                const QColor beside = image.pixelColor(on + QPoint(0, 3));
                // Darker than the panel in light mode, lighter in dark mode, by a visible step.
                const int step = dark ? drawn.lightness() - beside.lightness()
                                      : beside.lightness() - drawn.lightness();
                EXPECT_GE(step, 14)
                    << drawn.name().toStdString() << " on " << beside.name().toStdString();
            }
        }
    }
}

TEST_F(ComponentsTest, TheBackButtonReactsOnlyInsideItsCircleAndPressesBack) {
    QQuickItem* header =
        load(QStringLiteral("NavHeader { width: 400; title: \"Settings\"; property int backs: 0;"
                            " onBack: backs++ }"),
             QSize(400, 48));
    ASSERT_NE(header, nullptr);
    auto* back = child(header, "backButton");
    // The corners (1, 1) and (29, 29) lie outside a 30-point circle, while the centre and the top
    // middle (15, 1) lie inside, so hits follow the circle and not the square.
    EXPECT_FALSE(back->contains(QPointF(1, 1)));
    EXPECT_FALSE(back->contains(QPointF(29, 29)));
    EXPECT_TRUE(back->contains(QPointF(15, 15)));
    EXPECT_TRUE(back->contains(QPointF(15, 1)));
    // press() counts once through the onBack handler, which increments backs.
    press(back);
    EXPECT_EQ(header->property("backs").toInt(), 1);
    // With the pointer resting on the button (its tooltip shown), a click still goes back.
    QTest::mouseMove(window_.get(), back->mapToScene(QPointF(15, 15)).toPoint());
    settle();
    QTest::mouseClick(window_.get(), Qt::LeftButton, {},
                      back->mapToScene(QPointF(15, 15)).toPoint());
    EXPECT_EQ(header->property("backs").toInt(), 2);
    // A click in the square's corner, outside the circle, does not go back.
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, back->mapToScene(QPointF(1, 1)).toPoint());
    EXPECT_EQ(header->property("backs").toInt(), 2);
}

TEST_F(ComponentsTest, HintWrapsToTheWidthItIsGiven) {
    QQuickItem* hint = load(QStringLiteral(
        "Hint { width: 120; text: \"A small explanatory text that needs more than one line\" }"));
    ASSERT_NE(hint, nullptr);
    EXPECT_GT(hint->property("lineCount").toInt(), 1);
    EXPECT_EQ(hint->property("font").value<QFont>().pixelSize(), 11);
    EXPECT_EQ(accessibleRole(hint), QAccessible::StaticText);
}

TEST_F(ComponentsTest, CardBackgroundAddsNoPaddingAndDrawsFillAndBorder) {
    QQuickItem* card = load(
        QStringLiteral("CardBackground { Rectangle { objectName: \"inside\"; implicitWidth: 120; "
                       "implicitHeight: 40;"
                       " width: parent.width; height: parent.height; color: \"transparent\" } }"));
    ASSERT_NE(card, nullptr);
    // The card takes its implicit size from its content unchanged, and the content sits at (0, 0).
    EXPECT_EQ(card->implicitWidth(), 120);
    EXPECT_EQ(card->implicitHeight(), 40);
    auto* inside = child(card, "inside");
    EXPECT_EQ(inside->mapToItem(card, QPointF(0, 0)), QPointF(0, 0));
    const QColor fill = colour(child(card, "cardFill"), "color");
    EXPECT_EQ(fill.rgb(), QColor(0xE7E5EC).rgb());
    EXPECT_NEAR(fill.alphaF(), 0.22, 0.005);
    const QColor border = colour(child(card, "cardBorder"), "border.color");
    EXPECT_NEAR(border.alphaF(), 0.7, 0.005);
    // The fill's corners are rounded with a radius of 12.
    EXPECT_EQ(child(card, "cardFill")->property("radius").toDouble(), 12);
}

TEST_F(ComponentsTest, SettingsRowHasASecondLineOnlyWithASubtitle) {
    QQuickItem* row =
        load(QStringLiteral(
                 "SettingsRow { width: 360; title: \"Mirror preview\";"
                 " Rectangle { objectName: \"control\"; implicitWidth: 40; implicitHeight: 20 } }"),
             QSize(360, 60));
    ASSERT_NE(row, nullptr);
    auto* title = child(row, "rowTitle");
    EXPECT_FALSE(child(row, "rowSubtitle")->isVisible());
    // The height is the taller of the title and the 20-high control, plus 16 of vertical padding.
    EXPECT_NEAR(row->implicitHeight(), std::max(title->implicitHeight(), 20.0) + 16, 0.5);
    auto* control = child(row, "control");
    // The control sits at the trailing edge inside the 10-point padding; the title at the leading.
    EXPECT_NEAR(control->mapToItem(row, QPointF(control->width(), 0)).x(), 350, 0.5);
    EXPECT_NEAR(title->mapToItem(row, QPointF(0, 0)).x(), 10, 0.5);
    EXPECT_EQ(title->property("font").value<QFont>().pixelSize(), 13);

    const double oneLine = row->implicitHeight();
    row->setProperty("subtitle", QStringLiteral("Flips your own picture, never what viewers see"));
    settle();
    EXPECT_TRUE(child(row, "rowSubtitle")->isVisible());
    // The subtitle adds more than 10 to the height.
    EXPECT_GT(row->implicitHeight(), oneLine + 10);
}

// A control too wide for the title to stay on one line beside it goes under the texts, which
// then take the full width; a narrow one stays at the trailing edge.
TEST_F(ComponentsTest, ASettingsRowPutsAWideControlUnderItsTexts) {
    QQuickItem* row =
        load(QStringLiteral("SettingsRow { width: 348; title: \"Virtual camera name\";"
                            " subtitle: \"Appears in Zoom and Meet. Relaunch the meeting app to see"
                            " the new name.\";"
                            " Rectangle { objectName: \"control\"; implicitWidth: 180;"
                            " implicitHeight: 22 } }"),
             QSize(348, 140));
    ASSERT_NE(row, nullptr);
    auto* title = child(row, "rowTitle");
    auto* subtitle = child(row, "rowSubtitle");
    auto* control = child(row, "control");
    EXPECT_EQ(title->property("lineCount").toInt(), 1);
    EXPECT_LE(subtitle->property("lineCount").toInt(), 2);
    // The 180-wide control must start below the subtitle's bottom.
    EXPECT_GE(control->mapToItem(row, QPointF(0, 0)).y(),
              subtitle->mapToItem(row, QPointF(0, subtitle->height())).y());
    // Under the texts the control starts at the leading padding of 10.
    EXPECT_NEAR(control->mapToItem(row, QPointF(0, 0)).x(), 10, 0.5);
    // The row's height ends 8 below the control.
    EXPECT_NEAR(row->implicitHeight(),
                control->mapToItem(row, QPointF(0, control->height())).y() + 8, 0.5);

    control->setProperty("implicitWidth", 40);
    settle();
    EXPECT_EQ(title->property("lineCount").toInt(), 1);
    // A 40-wide control returns to the trailing edge, 348 − 10 = 338, and beside the texts.
    EXPECT_NEAR(control->mapToItem(row, QPointF(control->width(), 0)).x(), 338, 0.5);
    EXPECT_LT(control->mapToItem(row, QPointF(0, 0)).y(),
              subtitle->mapToItem(row, QPointF(0, subtitle->height())).y());
}

TEST_F(ComponentsTest, SettingsSectionPutsItsCaptionAboveACardOfRows) {
    QQuickItem* section =
        load(QStringLiteral("SettingsSection { width: 360; title: \"General\"; icon: \"timer\";"
                            " SettingsRow { Layout.fillWidth: true; title: \"One\" }"
                            " SettingsRow { Layout.fillWidth: true; title: \"Two\" } }"),
             QSize(360, 200));
    ASSERT_NE(section, nullptr);
    auto* caption = child(section, "sectionText");
    EXPECT_EQ(caption->property("text").toString(), QLatin1String("GENERAL"));
    const auto rows = section->findChildren<QQuickItem*>(QStringLiteral("rowTitle"));
    ASSERT_EQ(rows.size(), 2);
    auto* card = child(section, "cardFill");
    const double cardTop = card->mapToItem(section, QPointF(0, 0)).y();
    const double captionBottom = caption->mapToItem(section, QPointF(0, caption->height())).y();
    EXPECT_GE(cardTop, captionBottom);
    // The card starts about 8 points below the caption.
    EXPECT_NEAR(cardTop - captionBottom, 8, 2);
    // Rows follow each other without spacing: the card is exactly two rows high.
    EXPECT_NEAR(card->height(), 2 * (rows[0]->implicitHeight() + 16), 1);
}

TEST_F(ComponentsTest, KeycapDrawsOneKeyPerNameAndReadsAsTheShortcut) {
    struct Case {
        const char* keys;  // the QML expression given as `keys`
        std::vector<const char*> caps;
        const char* name;  // for assistive technology
    };
    // keys is a QML expression. The model turns the symbol strings into key names: "⌃⌥A" gives
    // Ctrl, Alt, A, while "⏎" is kept as it stands.
    const Case cases[] = {
        {R"(["Ctrl", "Alt", "L"])", {"Ctrl", "Alt", "L"}, "Ctrl+Alt+L"},
        {R"(["Space"])", {"Space"}, "Space"},
        {R"(["L", "L"])", {"L", "L"}, "L+L"},
        {"[]", {}, ""},
        // Fixed texts and the store's shortcuts through the model's display rules.
        {R"(HotkeysModel.keycapKeysOf("⌃⌥A"))", {"Ctrl", "Alt", "A"}, "Ctrl+Alt+A"},
        {R"(HotkeysModel.keycapKeysOf("⇧⏎"))", {"Shift", "⏎"}, "Shift+⏎"},
        {R"(HotkeysModel.keycapKeysOf("Ctrl+F5"))", {"Ctrl", "F5"}, "Ctrl+F5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        QQuickItem* keycap =
            load(QStringLiteral("Keycap { keys: %1 }").arg(QString::fromUtf8(c.keys)));
        ASSERT_NE(keycap, nullptr);
        const auto keys = itemsNamed(keycap, QStringLiteral("key"));
        // There is one "key" item per cap. An empty list gives none and an empty accessible name.
        ASSERT_EQ(keys.size(), static_cast<qsizetype>(c.caps.size()));
        for (std::size_t i = 0; i < c.caps.size(); ++i) {
            auto* glyph = keys[i]->childItems().value(0);
            ASSERT_NE(glyph, nullptr);
            EXPECT_EQ(glyph->property("text").toString(), QString::fromUtf8(c.caps[i]));
            // Each cap is at least its text width or 17, whichever is larger, plus 4. A narrow "L"
            // therefore needs 21 or more.
            EXPECT_GE(keys[i]->width(), std::max(17.0, glyph->implicitWidth()) + 4);
            EXPECT_GE(keys[i]->height(), 17);
        }
        EXPECT_EQ(accessibleName(keycap), QString::fromUtf8(c.name));
    }
}

TEST_F(ComponentsTest, KeycapKeysOfTheStoresShortcutsComeFromTheModel) {
    QQuickItem* item = load(QStringLiteral(R"(
        Item { function keysOf(id) { return HotkeysModel.keycapKeys(id) }
               function recordKeys() { return HotkeysModel.keycapKeys(HotkeyAction.Record) } })"));
    ASSERT_NE(item, nullptr);
    const auto keysOf = [&](int id) {
        QVariant keys;
        QMetaObject::invokeMethod(item, "keysOf", Q_RETURN_ARG(QVariant, keys),
                                  Q_ARG(QVariant, id));
        return keys.toStringList();
    };
    const auto recordKeys = [&] {
        QVariant keys;
        QMetaObject::invokeMethod(item, "recordKeys", Q_RETURN_ARG(QVariant, keys));
        return keys.toStringList();
    };
    EXPECT_EQ(keysOf(2), (QStringList{"Ctrl", "Alt", "R"})) << "shipped";
    // keysOf(2) and the Record action give the same keys, so id 2 is Record here.
    EXPECT_EQ(recordKeys(), keysOf(2)) << "named in QML";
    // An unknown id gives an empty list rather than an error.
    EXPECT_EQ(keysOf(99), QStringList()) << "no such action";
    state->hotkeys().setBinding(
        HotkeyBinding{49, HotkeyBinding::kControl | HotkeyBinding::kShift, "Ctrl+Shift+Space"},
        HotkeyAction::Record);
    // The model follows the store's new binding without a settle.
    EXPECT_EQ(keysOf(2), (QStringList{"Ctrl", "Shift", "Space"})) << "recorded";
}

TEST_F(ComponentsTest, KeycapTonesColourTextFillAndBorder) {
    QQuickItem* keycap = load(QStringLiteral("Keycap { keys: [\"K\"] }"));
    ASSERT_NE(keycap, nullptr);
    auto* key = itemsNamed(keycap, QStringLiteral("key")).value(0);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(colour(keycap, "textColor"), QColor(0x6E6C78));
    EXPECT_EQ(colour(key, "color").rgb(), QColor(0xE7E5EC).rgb());
    EXPECT_NEAR(colour(key, "color").alphaF(), 0.7, 0.005);
    // The edge is darker than the border colour so that keys show on tinted buttons too.
    EXPECT_EQ(colour(key, "border.color").rgb(), QColor(0x9C99A6).rgb());
    EXPECT_NEAR(colour(key, "border.color").alphaF(), 0.6, 0.005);
    EXPECT_EQ(key->property("radius").toDouble(), 5);

    // On the coral button (the record button's fill) its keys read in both appearances.
    keycap->setProperty("tone", 1);  // Keycap.Tone.OnAccent
    EXPECT_EQ(colour(keycap, "textColor"), QColor(Qt::white));
    EXPECT_NEAR(colour(key, "border.color").alphaF(), 0.25, 0.005);
    ASSERT_EQ(key->childItems().size(), 1);
    // The cap's single child, its text, must stay readable over the coral fill in both
    // appearances.
    expectReadableInBothAppearances(key->childItems().first(), key, "coralFill");
}

TEST_F(ComponentsTest, ASmallSpinnerShowsItsSpokesBeforeItTurns) {
    for (const int size : {10, 12, 24}) {
        SCOPED_TRACE(size);
        // With running false the spinner stays at frame 0, so the grab shows the spokes' starting
        // pose.
        QQuickItem* spinner = load(QStringLiteral("Spinner { color: \"#ff0000\"; running: false }"),
                                   QSize(size, size));
        ASSERT_NE(spinner, nullptr);
        spinner->setSize(QSizeF(size, size));
        settle();
        const QImage image = grab();
        int red = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // A pixel counts as red when red is above 200 and green below 180. At size 10, at
                // least 5 must qualify.
                red += c.red() > 200 && c.green() < 180 ? 1 : 0;
            }
        }
        EXPECT_GE(red, size / 2) << "spokes drawn at frame 0";
        EXPECT_EQ(itemsNamed(spinner, QStringLiteral("spinnerSpoke")).size(), 8);
    }
}

// Installed in SetUp and removed in TearDown, the driver makes animations move only when settle()
// steps it.
class ButtonTest : public ComponentsTest {
protected:
    void SetUp() override {
        ComponentsTest::SetUp();
        driver_.install();
    }
    void TearDown() override {
        // The driver is removed before the base teardown, the reverse of SetUp.
        driver_.uninstall();
        ComponentsTest::TearDown();
    }
    // This hides QmlTest::settle and steps animations by 100 ticks of 5 ms, 500 ms in all, to
    // finish colour transitions.
    void settle() {
        for (int i = 0; i < 100; ++i) {
            driver_.advanceBy(5);
        }
    }
    ManualAnimationDriver driver_;
};

TEST_F(ButtonTest, PrimaryButtonFillsPerProminenceAndPressedState) {
    struct Case {
        bool prominent;
        bool pressed;
        QColor fill;  // invalid: clear
        QColor label;
    };
    // An invalid fill means a clear background. Only the non-prominent button has an outline, at
    // 0.45 alpha.
    const Case cases[] = {
        {true, false, QColor(0xD63A37), QColor(0xFFFFFF)},
        {true, true, QColor(0xC22F2C), QColor(0xFFFFFF)},
        {false, false, QColor(), QColor(0xC22F2C)},
        {false, true, QColor(0xFFF0EF), QColor(0xC22F2C)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.prominent) + std::to_string(c.pressed));
        QQuickItem* button =
            load(QStringLiteral("PrimaryButton { width: 300; text: \"Go live\"; prominent: %1 }")
                     .arg(c.prominent ? QStringLiteral("true") : QStringLiteral("false")),
                 QSize(300, 60));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(accessibleName(button), QLatin1String("Go live"));
        EXPECT_EQ(accessibleRole(button), QAccessible::Button);
        // The press point is the button's centre: 150 of its 300 width, at half its height.
        const QPoint centre = button->mapToScene(QPointF(150, button->height() / 2)).toPoint();
        if (c.pressed) {
            QTest::mousePress(window_.get(), Qt::LeftButton, {}, centre);
        }
        settle();
        auto* background = child(button, "buttonBackground");
        // The fill the background animates to.
        const QColor fill = colour(button, "fillColor");
        if (c.fill.isValid()) {
            EXPECT_EQ(fill.rgb(), c.fill.rgb());
            EXPECT_EQ(fill.alpha(), 255);
        } else {
            EXPECT_EQ(fill.alpha(), 0);
        }
        EXPECT_EQ(colour(child(button, "buttonLabel"), "color"), c.label);
        const QColor outline = colour(background, "border.color");
        EXPECT_NEAR(outline.alphaF(), c.prominent ? 0.0 : 0.45, 0.005);
        EXPECT_EQ(background->property("radius").toDouble(), 7);
        // Releasing the press keeps a held button from carrying over to the next case.
        if (c.pressed) {
            QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, centre);
        }
    }
}

TEST_F(ButtonTest, SecondaryButtonDrawsItsLabelInTheTintUnlessATextTintIsGiven) {
    QQuickItem* button = load(
        QStringLiteral("SecondaryButton { width: 300; text: \"Cancel\"; tint: Colors.danger }"),
        QSize(300, 60));
    ASSERT_NE(button, nullptr);
    auto* background = child(button, "buttonBackground");
    auto* label = child(button, "buttonLabel");
    EXPECT_EQ(colour(label, "color"), QColor(0xE5484D));
    EXPECT_NEAR(colour(button, "fillColor").alphaF(), 0.10, 0.005);
    EXPECT_EQ(colour(button, "fillColor").rgb(), QColor(0xE5484D).rgb());
    EXPECT_EQ(QQmlProperty::read(background, QStringLiteral("border.width")).toInt(), 0);

    const QPoint centre = button->mapToScene(QPointF(150, button->height() / 2)).toPoint();
    QTest::mousePress(window_.get(), Qt::LeftButton, {}, centre);
    // fillColor is the target colour, so it changes on press without stepping the animation.
    EXPECT_NEAR(colour(button, "fillColor").alphaF(), 0.16, 0.005);

    QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, centre);

    // A textTint overrides the tint for the label only.
    button->setProperty("textTint", QColor(0x1B1A1F));
    EXPECT_EQ(colour(label, "color"), QColor(0x1B1A1F));
}

TEST_F(ButtonTest, ASymbolPrecedesTheLabelInItsColourAndTheLabelStaysCentred) {
    struct Case {
        const char* body;
        QColor ink;
    };
    const Case cases[] = {
        {"PrimaryButton { width: 300; text: \"Record\"; symbol: \"record.circle\" }",
         QColor(0xFFFFFF)},
        {"SecondaryButton { width: 300; text: \"Start loop\"; symbol: \"repeat\"; "
         "tint: Colors.coral; textTint: Colors.coralInk }",
         QColor(0xC22F2C)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        QQuickItem* button = load(QString::fromLatin1(c.body), QSize(300, 60));
        ASSERT_NE(button, nullptr);
        settle();
        auto* symbol = child(button, "buttonSymbol");
        auto* text = child(button, "buttonText");
        EXPECT_TRUE(symbol->isVisible());
        EXPECT_EQ(symbol->property("text").toString().size(), 1);
        EXPECT_EQ(symbol->property("font").value<QFont>().family(),
                  QLatin1String("Material Icons"));
        EXPECT_EQ(symbol->property("font").value<QFont>().pixelSize(), 20);
        EXPECT_EQ(colour(symbol, "color"), c.ink);
        EXPECT_EQ(colour(text, "color"), c.ink);
        // Symbol, 6 points, text: the pair centred in the button, nothing elided or overlapping.
        const QRectF symbolBox = symbol->mapRectToItem(button, symbol->boundingRect());
        const QRectF textBox = text->mapRectToItem(button, text->boundingRect());
        EXPECT_GT(symbolBox.width(), 0);
        // The text starts 6 points after the symbol's right edge.
        EXPECT_NEAR(textBox.left(), symbolBox.right() + 6, 0.5);
        EXPECT_FALSE(text->property("truncated").toBool());
        // The pair's span is centred at 150, half the button's width.
        EXPECT_NEAR((symbolBox.left() + textBox.right()) / 2, 150, 1);
        EXPECT_NEAR(symbolBox.center().y(), textBox.center().y(), 1);
        // The accessible name is the text alone, with no symbol.
        EXPECT_EQ(accessibleName(button), text->property("text").toString());

        // Without a symbol only the text shows, centred.
        button->setProperty("symbol", QString());
        QmlTest::settle();  // layouts settle in polish
        EXPECT_FALSE(symbol->isVisible());
        const QRectF alone = text->mapRectToItem(button, text->boundingRect());
        EXPECT_NEAR(alone.center().x(), 150, 1);
    }
}

TEST_F(ButtonTest, ALongLabelWithASymbolElidesInsideANarrowButton) {
    QQuickItem* button =
        load(QStringLiteral("SecondaryButton { width: 120; text: \"Switch back to live camera\"; "
                            "symbol: \"dot.radiowaves.left.and.right\" }"),
             QSize(120, 60));
    ASSERT_NE(button, nullptr);
    settle();
    auto* symbol = child(button, "buttonSymbol");
    auto* text = child(button, "buttonText");
    EXPECT_TRUE(text->property("truncated").toBool());
    const QRectF symbolBox = symbol->mapRectToItem(button, symbol->boundingRect());
    const QRectF textBox = text->mapRectToItem(button, text->boundingRect());
    // The content keeps 16 points of padding on each side of the 120-wide button.
    EXPECT_GE(symbolBox.left(), 16 - 0.5);
    EXPECT_LE(textBox.right(), 120 - 16 + 0.5);
}

TEST_F(ButtonTest, TheLabelClearsAKeycapAtTheTrailingEdge) {
    struct Case {
        const char* text;
        bool centred;
    };
    for (const Case& c : {Case{"Record", true}, Case{"Switch back to live camera", false}}) {
        SCOPED_TRACE(c.text);
        QQuickItem* button =
            load(QStringLiteral("SecondaryButton { width: 368; text: \"%1\"; "
                                "symbol: \"dot.radiowaves.left.and.right\"; trailingOverlay: 90 }")
                     .arg(QLatin1String(c.text)),
                 QSize(368, 60));
        ASSERT_NE(button, nullptr);
        QmlTest::settle();
        auto* symbol = child(button, "buttonSymbol");
        auto* text = child(button, "buttonText");
        const QRectF symbolBox = symbol->mapRectToItem(button, symbol->boundingRect());
        const QRectF textBox = text->mapRectToItem(button, text->boundingRect());
        // The text must end before 368 − 8 − 90 − 6 = 264, clear of the 90-point trailing overlay.
        EXPECT_LE(textBox.right(), 368 - 8 - 90 - 6 + 0.5);
        EXPECT_FALSE(text->property("truncated").toBool());
        // A short label stays centred on 184, half of 368, while a long one shifts leading to
        // clear the overlay.
        EXPECT_EQ(std::abs((symbolBox.left() + textBox.right()) / 2 - 184) < 1, c.centred);
    }
}

}  // namespace
}  // namespace velmora::test
