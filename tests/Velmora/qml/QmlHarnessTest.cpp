/*
 * Checks the QML harness that screen tests are built on. QML loaded with load() binds to the live
 * model behind the singletons, so writes flow in both directions. click, type and key deliver
 * input that the controls handle as a user's would. Engine errors and console warnings are caught
 * and must be declared beforehand with expectWarning. pixel() samples what was actually rendered
 * in the window.
 */
#include "tests/Velmora/qml/QmlHarness.h"

namespace velmora::test {
namespace {

// What screen tests lean on: the real model behind the singletons, real input, warnings caught.
class QmlHarnessTest : public QmlTest {};

TEST_F(QmlHarnessTest, QmlReadsAndWritesTheRealModel) {
    QQuickItem* item = load(QStringLiteral(R"(
        Item {
            readonly property int route: PanelState.route
            function goToLibrary() { PanelState.route = MenuRoute.Library }
        })"));
    ASSERT_NE(item, nullptr);
    // Set from C++ so that the QML binding must pick the new route up; the function call below
    // checks the opposite direction.
    state->panel().setRoute(MenuRoute::Settings);
    EXPECT_EQ(item->property("route").toInt(), static_cast<int>(MenuRoute::Settings));
    QMetaObject::invokeMethod(item, "goToLibrary");
    EXPECT_EQ(state->panel().route(), MenuRoute::Library);
}

TEST_F(QmlHarnessTest, ClicksAndTypingArriveAsAUserGivesThem) {
    QQuickItem* form = load(QStringLiteral(R"(
        Column {
            property int clicks: 0
            Button { objectName: "button"; text: "Press"; onClicked: parent.clicks += 1 }
            TextField { objectName: "field"; width: 200 }
        })"));
    ASSERT_NE(form, nullptr);
    click(child(form, "button"));
    EXPECT_EQ(form->property("clicks").toInt(), 1);
    // Outside the button: nothing.
    click(child(form, "button"), QPointF(-5, -5));
    EXPECT_EQ(form->property("clicks").toInt(), 1);
    QQuickItem* field = child(form, "field");
    field->forceActiveFocus();
    // The é puts a character beyond ASCII into the typed string; the single Backspace below must
    // remove it alone and leave the space before it.
    type(QStringLiteral("Desk 2 é"));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("Desk 2 é"));
    key(Qt::Key_Backspace);
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("Desk 2 "));
}

TEST_F(QmlHarnessTest, WarningsOfTheEngineAndOfQtAreCaught) {
    // Each one fails the test unless expected; expected ones that never come fail it too.
    expectWarning(QStringLiteral("ReferenceError: nothingHere is not defined"));
    expectWarning(QStringLiteral("a warning from the script"));
    QQuickItem* item = load(QStringLiteral(R"(
        Rectangle {
            width: nothingHere
            Component.onCompleted: console.warn("a warning from the script")
        })"),
                            QSize(20, 20));
    ASSERT_NE(item, nullptr);
}

TEST_F(QmlHarnessTest, PixelsAreThoseDrawn) {
    QQuickItem* item = load(QStringLiteral(R"(
        Item {
            implicitWidth: 40; implicitHeight: 20
            Rectangle { width: 20; height: 20; color: "#ff0000" }
        })"));
    ASSERT_NE(item, nullptr);
    // The red Rectangle covers x 0–20 of the 40-wide item, so (5,5) lands on red and (30,5) on the
    // white where nothing of the item is drawn.
    EXPECT_TRUE(near(pixel(item, {5, 5}), QColor(0xFF0000)));
    EXPECT_TRUE(near(pixel(item, {30, 5}), Qt::white));
}

}  // namespace
}  // namespace velmora::test
