/*
 * Checks how PanelWindow hosts a QML root view: sizing, showing and hiding, key monitoring and
 * popup tracking. The fixture writes a small QML root to a sandbox file and builds a fresh panel
 * from it for each test. Tests drive the real window through QTest key clicks and exposure waits,
 * then read state back through the panel and through named children of the root. The key monitor
 * is the test's hook: it sees each key first, and returning true keeps that key from the focused
 * item and from any open popup.
 */
#include "Velmora/shell/PanelWindow.h"

#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <fstream>

#include "tests/support/ChildProcess.h"

namespace velmora {
namespace {

// A stand-in for the panel's root view: a size of its own, a text field, a spinner that turns
// while it is visible, a dialog, a menu and a tooltip.
constexpr const char* kRoot = R"(
import QtQuick
import QtQuick.Controls.Basic
Item {
    implicitWidth: 400
    implicitHeight: tall ? 620 : 300
    property bool tall: false
    property bool translucent: true
    TextInput { objectName: "field"; width: 100; height: 20; text: "name" }
    Item { objectName: "plain"; focus: true; width: 10; height: 10 }
    Item {
        id: spinner
        objectName: "spinner"
        readonly property bool spinning: turn.running
        NumberAnimation on rotation {
            id: turn
            from: 0; to: 360; duration: 1000; loops: Animation.Infinite
            running: spinner.visible
        }
    }
    Popup { objectName: "dialog"; modal: true; width: 100; height: 100 }
    Menu { objectName: "menu"; MenuItem { text: "One" } }
    ToolTip { objectName: "tip"; text: "Back" }
}
)";

// The engine is declared before the panel, so members are destroyed in reverse order and the panel
// goes before the engine it was built with.
class PanelWindowTest : public testing::Test {
protected:
    PanelWindowTest() {
        const auto file = test::sandbox() / "PanelRoot.qml";
        // The file is rewritten for every test, so each panel loads the same root.
        std::ofstream(file) << kRoot;
        panel = std::make_unique<PanelWindow>(engine, QUrl::fromLocalFile(file.c_str()));
    }
    // Looks up a named item in the loaded root. It assumes the root loaded, because it
    // dereferences root() without a check.
    QQuickItem* child(const char* name) const {
        return panel->root()->findChild<QQuickItem*>(QString::fromLatin1(name));
    }

    // A key monitor that takes Escape when nothing is open above the panel, as the controller's
    // does, and counts the ones it took.
    void takeEscapeWhenNothingIsOpen() {
        panel->setKeyMonitor([this](int key) {
            // Keys other than Escape are passed on. Escape is also passed on while any popup is
            // open, so the popup can close itself first.
            if (key != Qt::Key_Escape || panel->openPopups().any) {
                return false;
            }
            // Counts only the Escapes the panel took, so a test can tell whether a popup or the
            // panel handled each press.
            ++consumed;
            return true;
        });
    }

    QQmlEngine engine;
    std::unique_ptr<PanelWindow> panel;
    int consumed = 0;
};

TEST_F(PanelWindowTest, TheRootFillsTheWindowAndTellsItsNaturalSize) {
    ASSERT_NE(panel->root(), nullptr);
    // 320 by 400 is the frame before any sizing call, even though the root's implicit size
    // differs.
    EXPECT_EQ(panel->frame().size(), QSizeF(320, 400)) << "the size before any content";
    EXPECT_EQ(panel->fittingSize(), QSizeF(400, 300));
    // The signal must fire when the root's implicit height changes (300 to 620 through "tall"),
    // not only when the panel is resized.
    QSignalSpy changed(panel.get(), &PanelSurface::fittingSizeChanged);
    panel->root()->setProperty("tall", true);
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(panel->fittingSize(), QSizeF(400, 620));
    panel->resize(QSizeF(400, 620));
    // The fractional x of 872.4 comes back as 872 in frame(), so the position is rounded when the
    // window moves.
    panel->moveTo(QPointF(872.4, 29));
    EXPECT_EQ(panel->frame(), QRectF(872, 29, 400, 620));
    EXPECT_EQ(panel->root()->size(), QSizeF(400, 620));
    // The QML default is true; the panel must have set it to false on the root.
    EXPECT_FALSE(panel->root()->property("translucent").toBool())
        << "nothing blends offscreen: the root draws opaque";
}

TEST_F(PanelWindowTest, ClosingOnlyAsksAndHidingKeepsTheWindow) {
    QSignalSpy asked(panel.get(), &PanelSurface::closeRequested);
    panel->present();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel->quickWindow()));
    // The window system's close only emits closeRequested. The panel stays shown until hide() is
    // called explicitly.
    panel->quickWindow().close();
    EXPECT_EQ(asked.count(), 1);
    EXPECT_TRUE(panel->isShown()) << "the window system's close does not destroy it";
    panel->hide();
    EXPECT_FALSE(panel->isShown());
    panel->present();
    EXPECT_TRUE(panel->isShown());
}

TEST_F(PanelWindowTest, AnimationsRunOnlyWhileThePanelIsShown) {
    const auto spinning = [this] { return child("spinner")->property("spinning").toBool(); };
    // The panel starts hidden, so the spinner's animation, bound to its visibility, is stopped.
    EXPECT_FALSE(spinning()) << "built hidden at launch";
    panel->present();
    EXPECT_TRUE(spinning());
    panel->hide();
    EXPECT_FALSE(spinning()) << "a hidden panel must not tick the animation timer";
    panel->present();
    EXPECT_TRUE(spinning());
}

TEST_F(PanelWindowTest, KeysReachTheMonitorWhichSeesWhetherATextFieldIsEdited) {
    std::vector<std::pair<int, bool>> seen;
    panel->setKeyMonitor([&](int key) {
        seen.emplace_back(key, panel->textFieldFocused());
        // Takes Escape only when a non-text item has focus. Every other key, and Escape inside the
        // text field, goes on to the focused item.
        return key == Qt::Key_Escape && !panel->textFieldFocused();
    });
    panel->present();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel->quickWindow()));

    child("plain")->forceActiveFocus();
    QTest::keyClick(&panel->quickWindow(), Qt::Key_Escape);
    child("field")->forceActiveFocus();
    QTest::keyClick(&panel->quickWindow(), Qt::Key_Escape);
    // The monitor returns false for X, so the key reaches the focused field and is appended to
    // "name".
    QTest::keyClick(&panel->quickWindow(), Qt::Key_X);
    ASSERT_EQ(seen.size(), 3U);
    EXPECT_EQ(seen[0], std::make_pair(int(Qt::Key_Escape), false));
    EXPECT_EQ(seen[1], std::make_pair(int(Qt::Key_Escape), true));
    EXPECT_EQ(child("field")->property("text").toString(), QStringLiteral("namex"))
        << "a key the monitor passes reaches the field";

    // With the monitor cleared, no further keys are recorded, which the count of 3 confirms.
    panel->setKeyMonitor({});
    QTest::keyClick(&panel->quickWindow(), Qt::Key_Escape);
    EXPECT_EQ(seen.size(), 3U);
}

TEST_F(PanelWindowTest, EscapeTheMonitorPassesClosesTheInnermostPopupOnly) {
    takeEscapeWhenNothingIsOpen();
    panel->present();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel->quickWindow()));
    QObject* dialog = panel->root()->findChild<QObject*>(QStringLiteral("dialog"));
    QObject* menu = panel->root()->findChild<QObject*>(QStringLiteral("menu"));
    ASSERT_TRUE(dialog && menu);
    EXPECT_FALSE(panel->openPopups().any);

    QMetaObject::invokeMethod(dialog, "open");
    QMetaObject::invokeMethod(menu, "open");
    // The menu opens above the modal dialog, so both are open when the first Escape arrives.
    QTRY_VERIFY(menu->property("opened").toBool() && dialog->property("opened").toBool());
    EXPECT_TRUE(panel->openPopups().any);
    EXPECT_TRUE(panel->openPopups().modal);

    // The monitor passes this Escape because popups are open. Only the menu, the top popup, should
    // close.
    QTest::keyClick(&panel->quickWindow(), Qt::Key_Escape);
    QTRY_VERIFY(!menu->property("visible").toBool());
    EXPECT_TRUE(dialog->property("visible").toBool()) << "only the menu above it closes";
    QTest::keyClick(&panel->quickWindow(), Qt::Key_Escape);
    QTRY_VERIFY(!dialog->property("visible").toBool());
    EXPECT_FALSE(panel->openPopups().any);
    EXPECT_EQ(consumed, 0);
    // Once nothing is open, the monitor takes Escape, and consumed rises from 0 to 1.
    QTest::keyClick(&panel->quickWindow(), Qt::Key_Escape);
    EXPECT_EQ(consumed, 1) << "with nothing open, Escape is the panel's";
}

TEST_F(PanelWindowTest, AMenuAloneIsNoDialog) {
    QObject* menu = panel->root()->findChild<QObject*>(QStringLiteral("menu"));
    panel->present();
    QMetaObject::invokeMethod(menu, "open");
    QTRY_VERIFY(menu->property("opened").toBool());
    EXPECT_TRUE(panel->openPopups().any);
    // Menus are non-modal, so "modal" stays false while "any" is true.
    EXPECT_FALSE(panel->openPopups().modal);
}

TEST_F(PanelWindowTest, ATooltipIsNoPopupAndLeavesEscapeToThePanel) {
    takeEscapeWhenNothingIsOpen();
    panel->present();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel->quickWindow()));
    QObject* tip = panel->root()->findChild<QObject*>(QStringLiteral("tip"));
    ASSERT_NE(tip, nullptr);
    QMetaObject::invokeMethod(tip, "open");
    QTRY_VERIFY(tip->property("opened").toBool());
    // An open tooltip is left out of openPopups(), so the monitor still takes Escape.
    EXPECT_FALSE(panel->openPopups().any);
    QTest::keyClick(&panel->quickWindow(), Qt::Key_Escape);
    EXPECT_EQ(consumed, 1);
}

TEST_F(PanelWindowTest, ABrokenRootLeavesAnEmptyPanel) {
    // The file does not exist, so the root fails to load. The panel must stay usable, with no root
    // and an empty fitting size.
    PanelWindow broken(engine, QUrl::fromLocalFile((test::sandbox() / "missing.qml").c_str()));
    EXPECT_EQ(broken.root(), nullptr);
    EXPECT_EQ(broken.fittingSize(), QSizeF());
    broken.present();
    EXPECT_TRUE(broken.isShown());
}

}  // namespace
}  // namespace velmora
