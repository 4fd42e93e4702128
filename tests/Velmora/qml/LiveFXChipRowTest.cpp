/*
 * Tests the LiveFXChipRow QML component against a fake effect model that is published to QML as
 * the context property fxModel. Each test loads a row and then drives it in one of several ways:
 * chip presses, model changes made from the test, direct hover calls or real mouse events. It then
 * checks the values the model recorded, the chip group's activeIndex, the label colours and the
 * hint. Only setEffect records a value in sets, so sets lists the row's own writes and leaves out
 * the test's changes. The last test uses the program's own state instead of the fake model.
 */
#include <QCursor>
#include <QPointer>
#include <QQmlContext>

#include "tests/Velmora/qml/QmlHarness.h"

namespace velmora::test {
namespace {

// The effects as the chip row reads and changes them.
class FxModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int effect MEMBER effect NOTIFY changed)
    Q_PROPERTY(bool supported MEMBER supported NOTIFY changed)
public:
    // The only path that appends to sets, so sets holds exactly the values the row wrote, in the
    // order it wrote them.
    Q_INVOKABLE void setEffect(int value) {
        sets.push_back(value);
        effect = value;
        emit changed();
    }
    // Changes the effect and its support without recording anything, the way a hot key or the
    // engine would from outside the row.
    void set(int value, bool isSupported) {
        effect = value;
        supported = isSupported;
        emit changed();
    }
    int effect = 0;
    bool supported = true;
    std::vector<int> sets;
signals:
    void changed();
};

// These values double as chip numbers, since each chip's objectName is chip plus the value, and
// kNone (0) is what the row writes to turn the effect off.
enum { kNone, kLag, kFreeze, kBitrate };

class LiveFXChipRowTest : public QmlTest {
protected:
    QQuickItem* loadRow() {
        // Set before load, so the row's fx: fxModel binding finds the fake when the component is
        // created.
        engine->rootContext()->setContextProperty(QStringLiteral("fxModel"), &fx);
        // Hovering is driven by the test, not by wherever the offscreen pointer was left.
        QCursor::setPos(QPoint(-1000, -1000));
        QQuickItem* row =
            load(QStringLiteral("LiveFXChipRow { width: 300; fx: fxModel }"), QSize(300, 80));
        // Wherever the offscreen pointer was left, no chip starts under it.
        if (row != nullptr) {
            row->setProperty("hovered", 0);
            // Lets bindings that depend on hovered update before any test reads a colour.
            settle();
        }
        return row;
    }
    // Finds the chip by its number, for example kFreeze (2) gives chip2, then reads the colour of
    // that chip's chipLabel child.
    QColor labelColour(QQuickItem* row, int effect) {
        return child(child(row, qPrintable(QStringLiteral("chip%1").arg(effect))), "chipLabel")
            ->property("color")
            .value<QColor>();
    }
    QQuickItem* chip(QQuickItem* row, int effect) {
        return child(row, qPrintable(QStringLiteral("chip%1").arg(effect)));
    }
    // Lives in the fixture so it outlasts the loaded row that refers to it.
    FxModel fx;
};

TEST_F(LiveFXChipRowTest, TheMarkerFollowsTheEffectAndClicksToggleIt) {
    QQuickItem* row = loadRow();
    ASSERT_NE(row, nullptr);
    QQuickItem* group = child(row, "chipGroup");
    // With fx.effect at kNone (0) no chip is active.
    EXPECT_EQ(group->property("activeIndex").toInt(), -1) << "no effect, no marker";
    for (int effect : {kLag, kFreeze, kBitrate}) {
        EXPECT_EQ(labelColour(row, effect), palette()->textSecondary());
    }

    press(chip(row, kFreeze));
    EXPECT_EQ(fx.sets, std::vector<int>{kFreeze});
    EXPECT_EQ(labelColour(row, kFreeze), palette()->onCoral());
    // activeIndex counts only the three chips Lag, Freeze and Bitrate, so kFreeze (2) sits at
    // index 1.
    EXPECT_EQ(group->property("activeIndex").toInt(), 1) << "the marker under Freeze";

    // Pressing the chip that is already active writes kNone rather than writing kFreeze again.
    press(chip(row, kFreeze));
    EXPECT_EQ(fx.sets, (std::vector<int>{kFreeze, kNone})) << "the active chip turns it off";
    EXPECT_EQ(group->property("activeIndex").toInt(), -1);

    // A hot key moves the marker without a click.
    fx.set(kBitrate, true);
    settle();
    EXPECT_EQ(labelColour(row, kBitrate), palette()->onCoral());
    const char32_t filledGrid = 0xE5C3;  // square.grid.3x3.fill, the selected symbol
    EXPECT_EQ(child(chip(row, kBitrate), "chipSymbol")->property("text").toString(),
              QString::fromUcs4(&filledGrid, 1));
    // The three chips must share one width whatever their labels are.
    const qreal width = chip(row, kLag)->width();
    EXPECT_DOUBLE_EQ(chip(row, kFreeze)->width(), width);
    EXPECT_DOUBLE_EQ(chip(row, kBitrate)->width(), width) << "equal widths";
    // The hint appears only when the effect is unsupported.
    EXPECT_FALSE(child(row, "fxHint")->isVisible());
}

TEST_F(LiveFXChipRowTest, TheActiveLabelReadsOnTheMarker) {
    QQuickItem* row = loadRow();
    ASSERT_NE(row, nullptr);
    fx.set(kLag, true);
    settle();
    // The label is checked against the fxThumb marker that sits behind it.
    expectReadableInBothAppearances(child(chip(row, kLag), "chipLabel"), child(row, "fxThumb"));
}

TEST_F(LiveFXChipRowTest, HoverHighlightsOnlyAnInactiveChipAndSurvivesALateLeave) {
    QQuickItem* row = loadRow();
    ASSERT_NE(row, nullptr);
    // Freeze is active, and the hovers arrive as enter Lag, enter Freeze, then a late leave from
    // Lag. The stale leave must not clear the newer hover on Freeze.
    fx.set(kFreeze, true);
    ASSERT_TRUE(
        QMetaObject::invokeMethod(row, "hover", Q_ARG(QVariant, true), Q_ARG(QVariant, kLag)));
    ASSERT_TRUE(
        QMetaObject::invokeMethod(row, "hover", Q_ARG(QVariant, true), Q_ARG(QVariant, kFreeze)));
    ASSERT_TRUE(
        QMetaObject::invokeMethod(row, "hover", Q_ARG(QVariant, false), Q_ARG(QVariant, kLag)));
    settle();
    EXPECT_EQ(row->property("hovered").toInt(), kFreeze);
    // An active chip keeps the same label colour whether hovered or not.
    EXPECT_EQ(labelColour(row, kFreeze), QColor(Qt::white)) << "active, never highlighted";
    ASSERT_TRUE(
        QMetaObject::invokeMethod(row, "hover", Q_ARG(QVariant, true), Q_ARG(QVariant, kBitrate)));
    settle();
    // Hovering an inactive chip lifts its label from textSecondary to textPrimary.
    EXPECT_EQ(labelColour(row, kBitrate), palette()->textPrimary());
}

// A press lands on the chip under the pointer however the pointer got there: a click where it
// never rested, or a move across the row and a click before anything settled.
TEST_F(LiveFXChipRowTest, AClickWithoutRestingFirstActsOnTheChipUnderThePointer) {
    QQuickItem* row = loadRow();
    ASSERT_NE(row, nullptr);
    // QPointer becomes null if the item is destroyed, so comparing it after the click shows that
    // the same Lag chip object survived.
    const QPointer<QQuickItem> lag(chip(row, kLag));
    const auto centre = [&](int effect) {
        QQuickItem* c = chip(row, effect);
        return c->mapToScene(QPointF(c->width() / 2, c->height() / 2)).toPoint();
    };
    // The bottom-right pixel of the 300 by 80 window, used as a resting spot off the chips.
    const QPoint outside(299, 79);
    QTest::mouseMove(window_.get(), outside);

    QTest::mouseClick(window_.get(), Qt::LeftButton, Qt::NoModifier, centre(kLag));
    settle();
    EXPECT_EQ(fx.sets, std::vector<int>{kLag}) << "a tap on Lag";
    EXPECT_EQ(chip(row, kLag), lag.data()) << "the chips stay put while the hover moves";

    QTest::mouseMove(window_.get(), outside);
    QTest::mouseMove(window_.get(), centre(kBitrate));
    QTest::mouseMove(window_.get(), centre(kFreeze));
    // No settle between the moves and the click, so the press must land on Freeze even though
    // hover state may still be catching up.
    QTest::mouseClick(window_.get(), Qt::LeftButton, Qt::NoModifier, centre(kFreeze));
    settle();
    EXPECT_EQ(fx.sets, (std::vector<int>{kLag, kFreeze})) << "a quick move and a click on Freeze";
    EXPECT_EQ(row->property("hovered").toInt(), kFreeze);
}

TEST_F(LiveFXChipRowTest, AnOldEngineDimsTheRowAndIgnoresClicks) {
    // Set before load so the row starts unsupported with Lag stored.
    fx.set(kLag, false);
    QQuickItem* row = loadRow();
    ASSERT_NE(row, nullptr);
    EXPECT_DOUBLE_EQ(child(row, "chipGroup")->opacity(), 0.5);
    EXPECT_EQ(labelColour(row, kLag), palette()->textSecondary()) << "stored, yet not marked";
    press(chip(row, kFreeze));
    // The press never reached setEffect.
    EXPECT_TRUE(fx.sets.empty());
    QQuickItem* hint = child(row, "fxHint");
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->property("text").toString(),
              QStringLiteral("Live effects need the newest camera engine. It updates by itself at "
                             "a safe moment."));
}

TEST_F(LiveFXChipRowTest, OnTheModelAClickSetsTheEffect) {
    // No fxModel is given, so the row falls back to the program's state.
    QQuickItem* row = load(QStringLiteral("LiveFXChipRow { width: 300 }"), QSize(300, 80));
    ASSERT_NE(row, nullptr);
    // The real engine may not support live effects; in that case a press must leave the effect
    // unset.
    if (!state->liveFXSettings().liveFXSupported()) {
        press(chip(row, kLag));
        EXPECT_EQ(state->liveFXSettings().liveFX().effect, std::nullopt);
        return;
    }
    press(chip(row, kLag));
    EXPECT_EQ(state->liveFXSettings().liveFX().effect, LiveFXEffect::Lag);
}

}  // namespace
}  // namespace velmora::test

#include "LiveFXChipRowTest.moc"
