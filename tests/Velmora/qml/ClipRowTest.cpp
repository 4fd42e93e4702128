/*
 * Exercises the ClipRow QML component in an offscreen window. Each test loads a row from a QML
 * snippet through the QmlTest harness and drives it with mouse, keyboard, accessibility presses
 * and an injected clock. It then checks the row's visible parts, its signals and the pop-out
 * window it opens. The fixture's loadRow builds the snippet with defaults and parks the global
 * cursor, and two helpers press and release the thumbnail's press area at one fixed point. Tests
 * that time a force press or a preview hand the fixture's clock to both ForcePressArea and
 * HoverPreviewModel before hovering, so a single advance() moves both. The hotkey store, the
 * palette's appearance and the cursor position are shared across tests.
 */
#include <QCursor>
#include <QQmlContext>
#include <QQuickItem>
#include <QSignalSpy>

#include <functional>

#include "Velmora/core/clips/HoverPreviewModel.h"
#include "Velmora/core/hotkeys/HotkeyStore.h"
#include "Velmora/ui/clips/ForcePressArea.h"
#include "tests/Velmora/qml/QmlHarness.h"

namespace velmora::test {
namespace {

using std::chrono::milliseconds;

// Every helper finds parts by the object names the tests pass, so renaming an objectName in
// ClipRow's QML breaks these lookups.
class ClipRowTest : public QmlTest {
protected:
    // The clip "Desk take" unless `properties` name it otherwise, in a window of `size`. The
    // pointer starts away from it, wherever an earlier test left the offscreen cursor.
    QQuickItem* loadRow(const QString& properties, QSize size = QSize(420, 120)) {
        // Without this, a hover left by the cursor position of an earlier test could show the
        // trailing buttons or start a preview in the new row.
        QCursor::setPos(QPoint(-1000, -1000));
        // This is a plain substring test: any properties text that mentions displayName, even as a
        // binding such as displayName: hostileName, drops the default name. For "isNew: true" the
        // snippet becomes ClipRow { width: 360; displayName: "Desk take"; durationText: "0:04";
        // pixelSize: Qt.size(1280, 720); isNew: true }.
        const QString name = properties.contains(QLatin1String("displayName"))
                                 ? QString()
                                 : QStringLiteral("displayName: \"Desk take\"; ");
        QQuickItem* row = load(QStringLiteral("ClipRow { width: 360; %1durationText: \"0:04\"; "
                                              "pixelSize: Qt.size(1280, 720); %2 }")
                                   .arg(name, properties),
                               size);
        if (row != nullptr) {
            // The offset leaves a margin of window around the row, so a move to (5, 5), which
            // several tests use to leave the row, lands outside it.
            row->setPosition(QPointF(10, 40));
            settle();
        }
        return row;
    }
    // QQuickItem::isVisible reports effective visibility, so a part hidden through a hidden
    // ancestor counts as not visible.
    bool visible(QQuickItem* row, const char* name) { return child(row, name)->isVisible(); }
    // A press and release at the thumbnail's centre.
    void pressThumbnail(QQuickItem* row) {
        QQuickItem* area = child(row, "pressArea");
        // The point is in press-area coordinates and is mapped to the scene. releaseThumbnail uses
        // the same point, so the two calls pair into one press on the area.
        QTest::mousePress(window_.get(), Qt::LeftButton, Qt::NoModifier,
                          area->mapToScene(QPointF(28, 16)).toPoint());
        settle();
    }
    void releaseThumbnail(QQuickItem* row) {
        QQuickItem* area = child(row, "pressArea");
        QTest::mouseRelease(window_.get(), Qt::LeftButton, Qt::NoModifier,
                            area->mapToScene(QPointF(28, 16)).toPoint());
        settle();
    }
    QQuickItem* nameArea(QQuickItem* row) { return child(row, "nameText"); }
};

TEST_F(ClipRowTest, EachStateShowsItsParts) {
    const QString actions = QStringLiteral(
        "canPin: true; canRename: true; canDelete: true; "
        "canRestyle: true; loopStyleName: \"pingpong\"");
    struct Case {
        const char* name;
        const char* properties;
        bool trailing;
        bool newTag;
        bool loopMark;
        bool processing;
        bool pinShown;
        bool border;
    };
    // Each case lists, in order, trailing group, new tag, loop mark, processing line, pin shown
    // and active border. In the processing case the row is also new and active, yet no tag or loop
    // mark is expected: processing hides them, while the border stays.
    const Case cases[] = {
        {"resting", "", true, false, false, false, false, false},
        {"new", "isNew: true", true, true, false, false, false, false},
        {"active and pinned", "isActive: true; isPinned: true", true, false, true, false, true,
         true},
        {"processing", "isProcessing: true; isNew: true; isActive: true", false, false, false, true,
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QQuickItem* row = loadRow(actions + QStringLiteral("; ") + QLatin1String(c.properties));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(visible(row, "trailingGroup"), c.trailing);
        EXPECT_EQ(visible(row, "newTag"), c.newTag);
        // The contrast check runs only where the tag is drawn.
        if (c.newTag) {
            expectReadableInBothAppearances(child(row, "newTagText"), child(row, "newTag"));
        }
        EXPECT_EQ(visible(row, "loopMark"), c.loopMark);
        EXPECT_EQ(visible(row, "processingLine"), c.processing);
        // The details line and the processing line are expected to be exclusive in every case.
        EXPECT_EQ(visible(row, "detailsLine"), !c.processing);
        // The pin and rename buttons live in the trailing group, so they are checked only where
        // that group shows.
        if (c.trailing) {
            EXPECT_EQ(child(row, "pinButton")->property("shown").toBool(), c.pinShown);
            EXPECT_FALSE(child(row, "renameButton")->property("shown").toBool())
                << "only under the pointer";
        }
        // QQmlProperty resolves the grouped path "border.color", which a plain property() lookup
        // would not.
        const QColor border =
            QQmlProperty::read(child(row, "activeBorder"), QStringLiteral("border.color"))
                .value<QColor>();
        // Presence of the border is judged by its colour's alpha and not by item visibility.
        EXPECT_EQ(border.alpha() > 0, c.border);
        // The size text formats pixelSize with a multiplication sign in every state, processing
        // included.
        EXPECT_EQ(child(row, "sizeText")->property("text").toString(), QStringLiteral("1280×720"));
    }
}

TEST_F(ClipRowTest, ProcessingShowsItsLabelAndTakesNoTaps) {
    QQuickItem* row =
        loadRow(QStringLiteral("isProcessing: true; processingLabel: \"Smoothing…\""));
    ASSERT_NE(row, nullptr);
    QSignalSpy taps(row, SIGNAL(tapped()));
    EXPECT_EQ(child(row, "processingText")->property("text").toString(),
              QStringLiteral("Smoothing…"));
    // One click goes on the row's text and one on the thumbnail, so both tap paths are covered.
    click(child(row, "durationText"));
    click(child(row, "pressArea"));
    EXPECT_EQ(taps.count(), 0) << "neither the row nor its thumbnail";

    // An emptied label falls back to the generic text.
    row->setProperty("processingLabel", QString());
    EXPECT_EQ(child(row, "processingText")->property("text").toString(),
              QStringLiteral("Processing…"));
    row->setProperty("isProcessing", false);
    click(child(row, "durationText"));
    click(child(row, "pressArea"));
    // Once processing is off, the same two clicks each give exactly one tap, for a total of 2.
    EXPECT_EQ(taps.count(), 2) << "a click on the row and one on the thumbnail, once each";
}

// Where the desktop blends the panel (its window is see-through), the pop-out has no plate: only
// the rounded card and its shadow show.
TEST_F(ClipRowTest, OverABlendingDesktopThePopoutShowsOnlyTheCard) {
    QQuickItem* row = loadRow(QStringLiteral("playbackUrl: \"file:///nowhere/clip.mov\""));
    ASSERT_NE(row, nullptr);
    // A transparent window colour stands for a desktop that blends the panel.
    window_->setColor(Qt::transparent);
    auto* area = qobject_cast<ui::ForcePressArea*>(child(row, "pressArea"));
    // Both clocks must be injected before the press so that advance() drives the force press and
    // the preview's timers together.
    area->setClock(clock);
    auto* preview = row->property("preview").value<HoverPreviewModel*>();
    preview->setClock(clock);
    hover(child(row, "thumbnailArea"));
    pressThumbnail(row);
    // This 750 ms hold is the same one that sets enlarged in
    // AHeldThumbnailPopsThePreviewWithoutATap.
    advance(milliseconds(750));
    releaseThumbnail(row);
    auto* popout = row->findChild<QQuickWindow*>();
    ASSERT_NE(popout, nullptr);
    ASSERT_TRUE(popout->isVisible());
    // The pop-out copies the see-through window colour, so its own background is fully
    // transparent.
    EXPECT_EQ(popout->color().alpha(), 0);
    QQuickItem* edge = itemsNamed(popout->contentItem(), QStringLiteral("plateEdge")).value(0);
    EXPECT_TRUE(edge == nullptr || !edge->isVisible()) << "no plate's edge";
    // What the window draws over a black and over a white desktop: where the two differ by all
    // there is nothing, where they agree there is the card.
    const auto over = [&](Qt::GlobalColor desktop) {
        popout->setColor(desktop);
        // Converting to RGB32 drops alpha, so each pixel is what the window shows over the colour
        // just set.
        return popout->grabWindow().convertToFormat(QImage::Format_RGB32);
    };
    const QImage onBlack = over(Qt::black);
    const QImage onWhite = over(Qt::white);
    // The result is white lightness minus black lightness: 255 where nothing is drawn and 0 where
    // the pixel is opaque. A half-covering pixel gives about 128.
    const auto seeThrough = [&](int x, int y) {
        return onWhite.pixelColor(x, y).lightness() - onBlack.pixelColor(x, y).lightness();
    };
    // The points (1, 1) and (0, 143) lie in the 8-pixel margin outside the card, which sits at (8,
    // 8) and is 480 × 270.
    EXPECT_GT(seeThrough(1, 1), 250) << "nothing at the window's corner";
    EXPECT_GT(seeThrough(0, 143), 250) << "nor along its edge";
    // The point (248, 143) is the card's centre: 8 + 240 across and 8 + 135 down.
    EXPECT_EQ(seeThrough(248, 143), 0) << "the card";
    // The row y = 8 + 270 + 1 is just under the card's bottom edge. A partly opaque shadow there
    // gives a difference strictly between 0 and full.
    const int shadow = seeThrough(248, 8 + 270 + 1);
    EXPECT_GT(shadow, 100) << "a faint shadow under the card";
    EXPECT_LT(shadow, 250);
}

TEST_F(ClipRowTest, AHeldThumbnailPopsThePreviewWithoutATap) {
    QQuickItem* row = loadRow(QStringLiteral("playbackUrl: \"file:///nowhere/clip.mov\""));
    ASSERT_NE(row, nullptr);
    auto* area = qobject_cast<ui::ForcePressArea*>(child(row, "pressArea"));
    ASSERT_NE(area, nullptr);
    area->setClock(clock);
    QSignalSpy taps(row, SIGNAL(tapped()));
    auto* preview = row->property("preview").value<HoverPreviewModel*>();
    ASSERT_NE(preview, nullptr);
    preview->setClock(clock);

    hover(child(row, "thumbnailArea"));
    // A hover alone creates the preview's player, before any press.
    ASSERT_NE(preview->property("player").value<QObject*>(), nullptr) << "hovering plays";

    pressThumbnail(row);
    // After 450 ms the progress is about 0.5, and the row exposes the same value as pressProgress
    // for the thumbnail's swell.
    advance(milliseconds(450));
    EXPECT_NEAR(area->progress(), 0.5, 0.05);
    EXPECT_NEAR(row->property("pressProgress").toDouble(), 0.5, 0.05) << "the thumbnail swells";
    advance(milliseconds(300));
    // At 750 ms in all the preview has enlarged, while the button is still held.
    EXPECT_TRUE(preview->property("enlarged").toBool());
    releaseThumbnail(row);
    // The release that ends the popping press must not count as a tap.
    EXPECT_EQ(taps.count(), 0) << "the press that popped is no tap";
    auto* popout = row->findChild<QQuickWindow*>();
    ASSERT_NE(popout, nullptr);
    EXPECT_TRUE(popout->isVisible());
    // A 480 × 270 card with rounded corners, a border and a shadow, on the panel's material.
    EXPECT_EQ(popout->size(), QSize(496, 286));
    {
        auto* card = itemsNamed(popout->contentItem(), QStringLiteral("popoutCard")).value(0);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->size(), QSizeF(480, 270));
        EXPECT_EQ(card->position(), QPointF(8, 8));
        const QImage image = popout->grabWindow();
        const auto at = [&](int x, int y) { return image.pixelColor(x, y); };
        const QColor material = palette()->panelBackground();
        EXPECT_TRUE(near(at(248, 143), Qt::black)) << "the picture's letterbox";
        EXPECT_TRUE(near(at(2, 2), material, 12)) << "the material around the card";
        // (9, 9) lies just inside the card's corner. Material showing there, lighter than the
        // black picture, means the corner is rounded.
        EXPECT_GT(at(9, 9).lightness(), 120) << "a rounded corner, not a black one";
        // (8, 143) is the card's left edge at mid-height.
        EXPECT_GT(at(8, 143).lightness(), 100) << "the card's border";
        const QColor shadow = at(248, 8 + 270 + 1);
        // The shadow must be clearly darker than the material (by more than 15) but not black
        // (above 60).
        EXPECT_LT(shadow.lightness(), material.lightness() - 15) << "a shadow under the card";
        EXPECT_GT(shadow.lightness(), 60);
    }

    click(child(row, "durationText"));
    // The click falls inside the tap-suppression window that starts when the preview pops.
    EXPECT_EQ(taps.count(), 0) << "a click right after the pop is suppressed";
    EXPECT_TRUE(preview->property("enlarged").toBool()) << "and does not close the pop-out";

    // Leaving the row closes the pop-out and stops the preview, even within the suppression.
    ASSERT_TRUE(preview->suppressTap());
    // The point (5, 5) is outside the row, which loadRow placed at (10, 40).
    QTest::mouseMove(window_.get(), QPoint(5, 5));
    settle();
    EXPECT_FALSE(popout->isVisible()) << "leaving the row closes the pop-out";
    EXPECT_EQ(preview->player(), nullptr);
    // Leaving also resets the force press, so a new hover starts from zero.
    EXPECT_EQ(area->progress(), 0.0);
    EXPECT_EQ(taps.count(), 0);

    // Popped again, once the suppression is over a click outside the pop-out closes it; the
    // pointer still on the row, the preview plays on there.
    hover(child(row, "thumbnailArea"));
    // pop() opens the pop-out directly, without a force press.
    preview->pop();
    settle();
    EXPECT_TRUE(popout->isVisible());
    // Advancing by kSuppressFor and then calling runDue fires the suppression's end on the
    // injected clock; without runDue the suppression would stay on.
    advance(HoverPreviewModel::kSuppressFor);
    preview->runDue();
    ASSERT_FALSE(preview->suppressTap());
    click(child(row, "durationText"));
    EXPECT_FALSE(popout->isVisible());
    // The outside click closes only the pop-out. The pointer is still on the row, so the player
    // stays.
    EXPECT_NE(preview->player(), nullptr);
}

TEST_F(ClipRowTest, RenamingCommitsOnceAndEscapeReportsNothing) {
    QQuickItem* row =
        loadRow(QStringLiteral("canRename: true; name: \"\"; "
                               "displayName: \"Dec 14, 2026 at 18:01\""));
    ASSERT_NE(row, nullptr);
    QSignalSpy renamed(row, SIGNAL(renamed(QString)));
    // invokeMethod returns false when the row has no startRename, which the assertion turns into a
    // failure.
    ASSERT_TRUE(QMetaObject::invokeMethod(row, "startRename"));
    settle();
    QQuickItem* field = child(row, "nameField");
    EXPECT_TRUE(field->isVisible());
    // With the name empty the field starts empty, and the display name appears only as a
    // placeholder.
    EXPECT_EQ(field->property("text").toString(), QString()) << "its own name, none";
    EXPECT_EQ(child(row, "namePlaceholder")->property("text").toString(),
              QStringLiteral("Dec 14, 2026 at 18:01"));
    EXPECT_TRUE(child(row, "namePlaceholder")->isVisible());
    // The trailing buttons hide while the name field is open.
    EXPECT_FALSE(visible(row, "trailingGroup"));
    type(QStringLiteral("Desk"));
    key(Qt::Key_Return);
    // Return commits, and the focus loss that follows would commit again. A count of 1 shows the
    // second commit is swallowed.
    field->setFocus(false);
    settle();
    ASSERT_EQ(renamed.count(), 1) << "Return, then the lost focus: once";
    EXPECT_EQ(renamed.at(0).at(0).toString(), QStringLiteral("Desk"));
    EXPECT_TRUE(visible(row, "nameText"));

    ASSERT_TRUE(QMetaObject::invokeMethod(row, "startRename"));
    settle();
    type(QStringLiteral("Other"));
    // Escape cancels the edit, so "Other" is never reported.
    key(Qt::Key_Escape);
    EXPECT_EQ(renamed.count(), 1) << "Escape reports nothing";
    EXPECT_TRUE(visible(row, "nameText"));
}

TEST_F(ClipRowTest, ANameThatIsNotOursIsShownLiterally) {
    const QString hostile = QStringLiteral("<b>x</b><img src=\"http://127.0.0.1:1/x\">");
    // A context property passes the string as a binding, so no quoting inside the QML snippet is
    // needed.
    engine->rootContext()->setContextProperty(QStringLiteral("hostileName"), hostile);
    QQuickItem* row =
        loadRow(QStringLiteral("displayName: hostileName; "
                               "isProcessing: true; processingLabel: hostileName"));
    ASSERT_NE(row, nullptr);
    // Both the name and the processing label get the string and must keep it as plain text.
    for (const char* name : {"nameText", "processingText"}) {
        QQuickItem* text = child(row, name);
        EXPECT_EQ(text->property("text").toString(), hostile);
        EXPECT_EQ(text->property("textFormat").toInt(), 0 /* Text.PlainText */);
    }
    // Drawn as the characters it holds: wider than the one bold "x" markup would give.
    EXPECT_GT(child(row, "processingText")->implicitWidth(), 100);

    // Renaming with the field emptied shows the name as its placeholder, plain too: no text of the
    // row, the style's own included, reads the name as markup (whose image it would fetch).
    QQuickItem* renaming =
        loadRow(QStringLiteral("displayName: hostileName; canRename: true; name: \"\""));
    ASSERT_NE(renaming, nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(renaming, "startRename"));
    settle();
    EXPECT_TRUE(child(renaming, "namePlaceholder")->isVisible());
    int showingIt = 0;
    // This is a recursive walk over visual children. std::function lets the lambda call itself.
    std::function<void(QQuickItem*)> check = [&](QQuickItem* item) {
        const QVariant format = item->property("textFormat");
        // Only items that have a textFormat property and hold exactly the string are checked.
        if (format.isValid() && item->property("text").toString() == hostile) {
            ++showingIt;
            EXPECT_EQ(format.toInt(), 0)
                << item->metaObject()->className() << " " << item->objectName().toStdString();
        }
        for (QQuickItem* inner : item->childItems()) {
            check(inner);
        }
    };
    check(renaming);
    // Requiring two or more matches keeps the check from passing on a tree where nothing holds the
    // name.
    EXPECT_GE(showingIt, 2);
}

TEST_F(ClipRowTest, StyleBadgeAndMenuFollowTheStoredStyle) {
    struct Case {
        const char* style;
        bool restyle;
        const char* label;  // "" when no badge is drawn
    };
    // Style names are matched exactly. "Smooth" with a capital is unknown and gives the generic
    // "Style" badge when restyling is allowed. An empty style with no restyling gives no badge.
    const Case cases[] = {
        {"freeze", false, "Lag"}, {"smooth", true, "AI"},    {"", false, ""},
        {"", true, "Style"},      {"Smooth", true, "Style"}, {"pingpong", false, "Ping-pong"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.style) + (c.restyle ? " menu" : " plain"));
        QQuickItem* row =
            loadRow(QStringLiteral("loopStyleName: \"%1\"; canRestyle: %2")
                        .arg(QLatin1String(c.style))
                        .arg(c.restyle ? QLatin1String("true") : QLatin1String("false")));
        ASSERT_NE(row, nullptr);
        QQuickItem* badge = child(row, "styleBadge");
        // *c.label != 0 is the empty-string test: no label, no badge.
        EXPECT_EQ(badge->isVisible(), *c.label != 0);
        EXPECT_EQ(badge->property("label").toString(), QLatin1String(c.label));
        EXPECT_EQ(child(row, "styleButton")->property("enabled").toBool(), c.restyle);
    }

    QQuickItem* row = loadRow(QStringLiteral("loopStyleName: \"freeze\"; canRestyle: true"));
    QSignalSpy restyled(row, SIGNAL(restyle(int)));
    click(child(row, "styleButton"));
    QObject* lag = nullptr;
    QObject* morph = nullptr;
    // The style menu's objects can appear more than once among the row's children, so only the
    // first of each name is kept.
    for (QObject* object : row->findChildren<QObject*>()) {
        if (object->objectName() == QLatin1String("styleItem1") && lag == nullptr) {
            lag = object;
        }
        if (object->objectName() == QLatin1String("styleItem2") && morph == nullptr) {
            morph = object;
        }
    }
    ASSERT_NE(lag, nullptr);
    ASSERT_NE(morph, nullptr);
    // styleItem1 is the lag choice, which is current for "freeze", so it is checked and disabled.
    EXPECT_FALSE(lag->property("enabled").toBool()) << "the current style, lag for \"freeze\"";
    EXPECT_TRUE(lag->property("checked").toBool());
    EXPECT_FALSE(morph->property("checked").toBool());
    // This emits the item's triggered signal directly, without a click.
    ASSERT_TRUE(QMetaObject::invokeMethod(morph, "triggered"));
    ASSERT_EQ(restyled.count(), 1);
    // The restyle signal carries the chosen item's index: 1 for Smooth here, 0 for Pingpong in the
    // accessibility test.
    EXPECT_EQ(restyled.at(0).at(0).toInt(), 1) << "Smooth";
    // The badge follows loopStyleName, which the signal does not change.
    EXPECT_EQ(child(row, "styleBadge")->property("label").toString(), QStringLiteral("Lag"))
        << "the badge waits for the caller's new clip";
}

TEST_F(ClipRowTest, ItsMenusAreDesktopMenusInsideThePanel) {
    // load() is used directly here, so the cursor is parked the same way loadRow does.
    QCursor::setPos(QPoint(-1000, -1000));
    // A row at the foot of a panel-sized window, as the last clip of home's list.
    QQuickItem* row = load(QStringLiteral("ClipRow { x: 10; width: 380; y: 620 - height - 10;"
                                          " displayName: \"Desk take\"; durationText: \"0:04\";"
                                          " pixelSize: Qt.size(1280, 720); canPin: true;"
                                          " canRename: true; canDelete: true; canRestyle: true;"
                                          " loopStyleName: \"pingpong\" }"),
                           QSize(400, 620));
    ASSERT_NE(row, nullptr);
    // Several objects can share a menu's name. The first one that reports itself opened is
    // returned, or null.
    auto openMenu = [&](const char* name) -> QObject* {
        for (QObject* object : row->findChildren<QObject*>(QString::fromLatin1(name))) {
            if (object->property("opened").toBool()) {
                return object;
            }
        }
        return nullptr;
    };
    for (const auto appearance : {Palette::Appearance::Light, Palette::Appearance::Dark}) {
        palette()->setAppearance(appearance);
        settle();
        // Right clicks across the whole width, from near the leading edge to near the trailing
        // edge, must each open the full context menu.
        for (const double fraction : {0.02, 0.2, 0.3, 0.4, 0.5, 0.98}) {
            SCOPED_TRACE("right click at " + std::to_string(fraction));
            QQuickItem* button = child(row, "rowButton");
            click(button, QPointF(button->width() * fraction, button->height() / 2),
                  Qt::RightButton);
            expectMenuWithSubmenu(openMenu("contextMenu"));
        }
        click(child(row, "styleButton"));
        // The style menu must fit inside the 400 × 620 window in both appearances.
        expectDesktopMenu(openMenu("styleMenu"), window_->size());
        key(Qt::Key_Escape);
        EXPECT_EQ(openMenu("styleMenu"), nullptr);
    }
}

// While its context menu is open the row keeps its highlight, so that the menu's row shows; it
// goes when the menu closes.
TEST_F(ClipRowTest, TheRowKeepsItsHighlightWhileItsContextMenuIsOpen) {
    QQuickItem* row = load(QStringLiteral("ClipRow { x: 10; width: 380; y: 100;"
                                          " displayName: \"Desk take\"; canPin: true;"
                                          " canRename: true; canDelete: true; canRestyle: true }"),
                           QSize(400, 620));
    ASSERT_NE(row, nullptr);
    // Reading after settle() picks up the look map's background once bindings have updated.
    const auto background = [&] {
        settle();
        return row->property("look").toMap().value(QStringLiteral("background")).toString();
    };
    ASSERT_EQ(background(), QStringLiteral("clear"));
    click(child(row, "rowButton"), QPointF(20, row->height() / 2), Qt::RightButton);
    // "hover" while the menu is open means the row stays highlighted even though the pointer is
    // now on the menu.
    EXPECT_EQ(background(), QStringLiteral("hover")) << "the menu's row is not highlighted";
    key(Qt::Key_Escape);
    // The pointer moves off the row only after Escape, so the highlight can go only once the menu
    // has closed.
    QTest::mouseMove(window_.get(), QPoint(5, 5));  // the pointer off the row
    EXPECT_EQ(background(), QStringLiteral("clear")) << "the highlight outlasts the menu";
}

// The context menu's "Delete" is destructive: the trash symbol and the danger colour; the "Loop
// style" item keeps air between its label and its chevron.
TEST_F(ClipRowTest, DeleteIsDestructiveAndASubmenuChevronClearsItsLabel) {
    QQuickItem* row = load(QStringLiteral("ClipRow { x: 10; width: 380; y: 100;"
                                          " displayName: \"Desk take\"; canPin: true;"
                                          " canRename: true; canDelete: true; canRestyle: true }"),
                           QSize(400, 620));
    ASSERT_NE(row, nullptr);
    click(child(row, "rowButton"), QPointF(20, row->height() / 2), Qt::RightButton);
    QObject* menu = nullptr;
    // The loop keeps the last opened contextMenu it finds.
    for (QObject* object : row->findChildren<QObject*>(QStringLiteral("contextMenu"))) {
        menu = object->property("opened").toBool() ? object : menu;
    }
    ASSERT_NE(menu, nullptr);
    for (const auto appearance : {Palette::Appearance::Light, Palette::Appearance::Dark}) {
        palette()->setAppearance(appearance);
        settle();
        // Both appearances are checked because the danger colour is read from the palette for each
        // one.
        for (QQuickItem* item : menuItems(menu)) {
            if (item->objectName() == QLatin1String("deleteItem")) {
                EXPECT_EQ(child(item, "menuItemSymbol")->property("name").toString(),
                          QStringLiteral("trash"));
                EXPECT_EQ(child(item, "menuItemText")->property("color").value<QColor>(),
                          palette()->danger());
            }
        }
    }
    key(Qt::Key_Escape);

    // A submenu's item that is the widest of its menu, as "Loop style" is in a tile's menu.
    QQuickItem* holder =
        load(QStringLiteral("Item { width: 400; height: 300\n"
                            "    PopupMenu { objectName: \"menu\"\n"
                            "        PopupMenu { title: \"Loop style for this clip\" }\n"
                            "        PopupMenuItem { text: \"Pin\" } } }"),
             QSize(400, 300));
    ASSERT_NE(holder, nullptr);
    auto* narrow = holder->findChild<QObject*>(QStringLiteral("menu"));
    ASSERT_TRUE(QMetaObject::invokeMethod(narrow, "open"));
    settle();
    // The submenu is declared first, so its opener is the first menu item.
    QQuickItem* opener = menuItems(narrow).value(0);
    ASSERT_NE(opener, nullptr);
    auto* arrow = opener->property("arrow").value<QQuickItem*>();
    QQuickItem* label = child(opener, "menuItemText");
    // labelEnd is the right end of the label's natural text width, in opener coordinates. The
    // chevron must start at least 4 points after it.
    const double labelEnd = label->mapToItem(opener, QPointF(label->implicitWidth(), 0)).x();
    EXPECT_GE(arrow->x() - labelEnd, 4) << "air before the chevron's box";
    key(Qt::Key_Escape);
}

// A screen reader finds each item of the row's menus by its name and presses it as a click does:
// the style badge's Press opens the style menu, whose current style reports itself disabled; a
// right click opens the context menu, whose "Loop style" item opens the same choices.
TEST_F(ClipRowTest, AScreenReaderFindsEachMenuItemAndPressesIt) {
    // In a panel-sized window, with room for the menus.
    QQuickItem* row = loadRow(QStringLiteral("canPin: true; canRename: true; canDelete: true; "
                                             "canRestyle: true; loopStyleName: \"freeze\""),
                              QSize(400, 620));
    ASSERT_NE(row, nullptr);
    QSignalSpy restyled(row, SIGNAL(restyle(int)));
    QSignalSpy pinned(row, SIGNAL(togglePin()));
    QSignalSpy deleted(row, SIGNAL(deleteClip()));
    // shown finds the accessible interface in the window by its name and role; the role is
    // MenuItem unless given.
    const auto shown = [&](const char* name, QAccessible::Role role = QAccessible::MenuItem) {
        return accessibleShown(window_.get(), QString::fromUtf8(name), role);
    };
    // The style badge is exposed as a ButtonMenu named "Change loop style".
    ASSERT_TRUE(pressAccessibly(shown("Change loop style", QAccessible::ButtonMenu)));
    settle();
    ASSERT_NE(shown("Simulated lag"), nullptr) << "the style menu's items are not offered";
    EXPECT_TRUE(shown("Simulated lag")->state().disabled) << "the current style";
    EXPECT_FALSE(shown("AI morph")->state().disabled);
    // Pressing the disabled current style is allowed to fail, so its result is not asserted.
    pressAccessibly(shown("Simulated lag"));
    settle();
    EXPECT_EQ(restyled.count(), 0) << "the current style cannot be chosen again";
    ASSERT_TRUE(pressAccessibly(shown("AI morph")));
    settle();
    ASSERT_EQ(restyled.count(), 1);
    EXPECT_EQ(restyled.at(0).at(0).toInt(), 1) << "Smooth";
    EXPECT_EQ(shown("Ping-pong"), nullptr) << "the choice closes the menu";

    const auto openContextMenu = [&] {
        // A right click at (40, 10) on the row's button opens the context menu. Success is judged
        // by whether "Rename…" is offered.
        click(child(row, "rowButton"), QPointF(40, 10), Qt::RightButton);
        return shown("Rename…") != nullptr;
    };
    ASSERT_TRUE(openContextMenu()) << "the context menu's items are not offered";
    ASSERT_TRUE(pressAccessibly(shown("Rename…")));
    settle();
    EXPECT_TRUE(row->property("isRenaming").toBool());
    // Escape ends the rename before the menu is opened again.
    key(Qt::Key_Escape);
    ASSERT_TRUE(openContextMenu());
    // The pin item's name carries the shortcut, here the default one.
    ASSERT_TRUE(pressAccessibly(shown("Pin as Ctrl+Alt+L go-to")));
    settle();
    EXPECT_EQ(pinned.count(), 1);
    ASSERT_TRUE(openContextMenu());
    ASSERT_TRUE(pressAccessibly(shown("Loop style")));
    settle();
    ASSERT_NE(shown("Ping-pong"), nullptr);
    // The item's accessible parent is the submenu popup, named after the "Loop style" item that
    // opened it.
    QAccessibleInterface* submenu = shown("Ping-pong")->parent();
    EXPECT_EQ(submenu->role(), QAccessible::PopupMenu);
    EXPECT_EQ(submenu->text(QAccessible::Name), QStringLiteral("Loop style"));
    ASSERT_TRUE(pressAccessibly(shown("Ping-pong")));
    settle();
    ASSERT_EQ(restyled.count(), 2);
    EXPECT_EQ(restyled.at(1).at(0).toInt(), 0) << "Pingpong";
    ASSERT_TRUE(openContextMenu());
    ASSERT_TRUE(pressAccessibly(shown("Delete")));
    settle();
    EXPECT_EQ(deleted.count(), 1);
    EXPECT_EQ(shown("Rename…"), nullptr) << "the press closes the menu";
}

// The pin's name, tooltip and context item say the instant switch's shortcut as the user has it.
TEST_F(ClipRowTest, ThePinSaysTheShortcutInUse) {
    QQuickItem* row = loadRow(QStringLiteral("canPin: true"), QSize(400, 620));
    ASSERT_NE(row, nullptr);
    QQuickItem* pin = child(row, "pinButton");
    EXPECT_EQ(accessibleName(pin), QStringLiteral("Pin as Ctrl+Alt+L go-to"));
    // The display text given here uses symbols, but the names below read "Ctrl+Shift+P". The row
    // shows the shortcut in its own words, not the stored display text.
    state->hotkeys().setBinding(
        HotkeyBinding{.keyCode = 35,
                      .carbonMods = HotkeyBinding::kControl | HotkeyBinding::kShift,
                      .display = QStringLiteral("⌃⇧P")},
        HotkeyAction::Instant);
    settle();
    EXPECT_EQ(accessibleName(pin), QStringLiteral("Pin as Ctrl+Shift+P go-to"));
    EXPECT_EQ(pin->property("help").toString(), QStringLiteral("Pin as Ctrl+Shift+P go-to"))
        << "the tooltip";
    click(child(row, "rowButton"), QPointF(40, 10), Qt::RightButton);
    EXPECT_NE(accessibleShown(window_.get(), QStringLiteral("Pin as Ctrl+Shift+P go-to"),
                              QAccessible::MenuItem),
              nullptr);
    key(Qt::Key_Escape);
    row->setProperty("isPinned", true);
    settle();
    // Once pinned, the name switches to the Unpin form, still carrying the current shortcut.
    EXPECT_EQ(accessibleName(pin), QStringLiteral("Unpin (Ctrl+Shift+P go-to)"));
}

// The keyboard: the row is one stop, and shows its buttons while the keyboard is on it or on one
// of them (hidden, they are no stop); Space and Return tap the row and press a button.
TEST_F(ClipRowTest, TheKeyboardStopsOnTheRowAndOnlyOnButtonsThatShow) {
    // The manual driver makes animations move only when advanced, so the hide transition below
    // completes at a known point.
    ManualAnimationDriver driver;
    driver.install();
    animations = &driver;
    QQuickItem* row =
        loadRow(QStringLiteral("canPin: true; canRename: true; canDelete: true; "
                               "canRestyle: true; isPinned: true"));
    ASSERT_NE(row, nullptr);
    QSignalSpy tapped(row, SIGNAL(tapped()));
    QSignalSpy pinned(row, SIGNAL(togglePin()));
    // Before the keyboard reaches the row, its hidden buttons are not tab stops.
    EXPECT_FALSE(child(row, "renameButton")->property("activeFocusOnTab").toBool());
    EXPECT_FALSE(child(row, "deleteButton")->property("activeFocusOnTab").toBool());
    // The first Tab lands on the row itself, which is named by its display name.
    EXPECT_EQ(accessibleName(tab()), QStringLiteral("Desk take"));
    // Keyboard focus on the row shows its buttons as a pointer hover would.
    EXPECT_TRUE(child(row, "renameButton")->property("shown").toBool());
    EXPECT_TRUE(child(row, "deleteButton")->property("shown").toBool());
    key(Qt::Key_Space);
    key(Qt::Key_Return);
    // Space and Return each give one tap.
    EXPECT_EQ(tapped.count(), 2);
    // The tab order after the row is style, rename, pin (read as Unpin because the row is pinned),
    // then delete.
    EXPECT_EQ(accessibleName(tab()), QStringLiteral("Change loop style"));
    EXPECT_EQ(accessibleName(tab()), QStringLiteral("Rename clip"));
    EXPECT_EQ(accessibleName(tab()), QStringLiteral("Unpin (Ctrl+Alt+L go-to)"));
    key(Qt::Key_Space);
    EXPECT_EQ(pinned.count(), 1);
    EXPECT_EQ(accessibleName(tab()), QStringLiteral("Delete clip"));

    // Away from the row its buttons hide and are no stops.
    window_->activeFocusItem()->setFocus(false);
    // Advancing animations by 1000 ms lets the hide transitions finish before the buttons are
    // checked.
    driver.advanceBy(1000);
    settle();
    EXPECT_FALSE(child(row, "renameButton")->property("shown").toBool());
    EXPECT_FALSE(child(row, "deleteButton")->property("activeFocusOnTab").toBool());
    // A pinned row keeps its pin button showing, so it stays a tab stop.
    EXPECT_TRUE(child(row, "pinButton")->property("activeFocusOnTab").toBool()) << "pinned";
    // The fixture's pointer is cleared before the driver leaves scope.
    animations = nullptr;
    driver.uninstall();
}

}  // namespace
}  // namespace velmora::test
