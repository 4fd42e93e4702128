/*
 * Loads the whole panel root and checks how it frames the screen each route selects, with or
 * without the 48 px shared header, and how its implicit size follows the route. PanelRootTest
 * copies the sizing the panel's host does, either fitting window and root to the root's implicit
 * size or forcing a given size, so layout can be checked at full and short heights. The tests
 * drive routes through the panel state and the root's own functions, then read the screen slot,
 * which is rebuilt on each route change. Painting checks grab the window and compare pixels, and
 * the uninstall checks follow the model's phases under the test clock through to trash and quit.
 */
#include <QTest>

#include <functional>

#include "Velmora/core/hotkeys/HotkeyStore.h"
#include "Velmora/extension/ExtensionServicesHub.h"
#include "Velmora/ui/UninstallerModel.h"
#include "tests/Velmora/qml/QmlHarness.h"
#include "tests/Velmora/support/PanelWatch.h"

namespace velmora::test {
namespace {

// Copies the panel host's sizing steps, which the tests call after each route change.
class PanelRootTest : public QmlTest {
protected:
    QQuickItem* loadPanel() { return loadUrl(QString::fromLatin1(kPanelRootUrl), QSize(400, 620)); }

    // Sizes the window to the root's implicit size, as the panel's host does after a route change.
    void refit(QQuickItem* root) {
        // Settles first so the implicit size already reflects the new route's screen.
        settle();
        // Implicit sizes are reals and QSize takes ints, hence qRound.
        resizePanel(root, QSize(qRound(root->implicitWidth()), qRound(root->implicitHeight())));
    }
    // Sizes the window and the root with it, as the panel's host does.
    void resizePanel(QQuickItem* root, QSize size) {
        window_->resize(size);
        root->setSize(QSizeF(size));
        settle();
    }
};

TEST_F(PanelRootTest, EachRouteHasItsHeaderScreenAndSize) {
    struct Case {
        MenuRoute route;
        const char* title;  // empty: no shared header
        const char* screen;
        int height;  // 0: the header and the screen's own height
    };
    const Case cases[] = {
        {MenuRoute::Home, "", "homeScreen", 620},
        {MenuRoute::Record, "Record", "recordScreen", 0},
        {MenuRoute::Studio, "Transition", "studioScreen", 0},
        {MenuRoute::Library, "Library", "libraryScreen", 620},
        {MenuRoute::Settings, "Settings", "settingsScreen", 620},
        {MenuRoute::Onboarding, "", "onboardingScreen", 620},
    };
    QQuickItem* root = loadPanel();
    ASSERT_NE(root, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        state->panel().setRoute(c.route);
        refit(root);
        auto* header = child(root, "navHeader");
        const bool hasHeader = *c.title != '\0';
        EXPECT_EQ(header->isVisible(), hasHeader);
        if (hasHeader) {
            EXPECT_EQ(child(header, "headerTitle")->property("text").toString(),
                      QLatin1String(c.title));
            // The shared header is 48 px tall, and routes with their own height add it to their
            // screen's height.
            EXPECT_EQ(header->height(), 48);
        }
        auto* screen = child(root, "screen")->property("item").value<QQuickItem*>();
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->objectName(), QLatin1String(c.screen));
        EXPECT_EQ(root->implicitWidth(), 400);
        // For example, a Record screen of implicit height 400 gives 48 + 400 = 448, while Home
        // always gives 620.
        EXPECT_EQ(root->implicitHeight(),
                  c.height != 0 ? c.height : 48 + qRound(screen->implicitHeight()));
        // Any route, including one whose screen reports no height, must be taller than the header
        // alone.
        EXPECT_GT(root->implicitHeight(), 48);
        EXPECT_EQ(screen->width(), 400);
        // The screen starts under the header, or at the top without one.
        EXPECT_EQ(screen->mapToItem(root, QPointF(0, 0)).y(), hasHeader ? 48 : 0);
    }
}

// Back is clicked on every route that has the shared header; Home and Onboarding have none.
TEST_F(PanelRootTest, BackAlwaysLeadsHome) {
    QQuickItem* root = loadPanel();
    ASSERT_NE(root, nullptr);
    for (const MenuRoute route :
         {MenuRoute::Record, MenuRoute::Studio, MenuRoute::Library, MenuRoute::Settings}) {
        state->panel().setRoute(route);
        // Refits after each route change, as the host would, before the back button is clicked.
        refit(root);
        auto* back = child(root, "backButton");
        click(back);
        EXPECT_EQ(state->panel().route(), MenuRoute::Home) << static_cast<int>(route);
    }
}

TEST_F(PanelRootTest, FinishingOnboardingLeadsHome) {
    QQuickItem* root = loadPanel();
    ASSERT_NE(root, nullptr);
    state->panel().setRoute(MenuRoute::Onboarding);
    // goHome is the root's QML function, called directly instead of clicking through the four
    // steps.
    QMetaObject::invokeMethod(root, "goHome");
    EXPECT_EQ(state->panel().route(), MenuRoute::Home);
}

TEST_F(PanelRootTest, ARouteChangeBuildsTheScreenAgain) {
    QQuickItem* root = loadPanel();
    ASSERT_NE(root, nullptr);
    state->panel().setRoute(MenuRoute::Library);
    // QPointer becomes null when the item is destroyed, which is how the test sees the old screen
    // go.
    QPointer<QQuickItem> library = child(root, "screen")->property("item").value<QQuickItem*>();
    state->panel().setRoute(MenuRoute::Home);
    // The old screen goes through deferred deletion, which happens only when these posted events
    // are delivered.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(library.isNull());
    state->panel().setRoute(MenuRoute::Library);
    // Coming back builds a new Library screen in the slot.
    EXPECT_NE(child(root, "screen")->property("item").value<QQuickItem*>(), nullptr);
}

// Both ways of losing the open clip must end on Home, out of loop mode, with a one-line notice
// that is gone after the next route change.
TEST_F(PanelRootTest, TheStudiosClipGoneLeadsHomeWithOneLine) {
    struct Case {
        const char* name;
        // Takes the clip away while the studio shows.
        std::function<void(QQuickItem* studio)> removeClip;
    };
    const Case cases[] = {
        {"deleted from the list",
         [this](QQuickItem*) { state->clipShelf().remove(*clips->clip("CLIP-A")); }},
        {"its files gone, then Start loop",
         [this](QQuickItem* studio) {
             // Only the files go while the clip stays listed; the loss surfaces when Start loop
             // tries to use them.
             clips->deleteClip("CLIP-A");
             click(child(studio, "startLoopButton"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Saved and reloaded on each pass, since the previous case removed the clip.
        clips->save(uitest::clipRecord("CLIP-A", 100));
        state->clipShelf().reload();
        QQuickItem* root = loadPanel();
        ASSERT_NE(root, nullptr);
        // Requesting a loop transition on the clip is what brings up the studio screen here.
        state->cameraSwitch().requestTransition(
            TransitionTarget::loop(*state->clipShelf().clips().begin()));
        refit(root);
        auto* studio = child(root, "screen")->property("item").value<QQuickItem*>();
        ASSERT_EQ(studio->objectName(), QLatin1String("studioScreen"));

        c.removeClip(studio);
        settleAll();
        EXPECT_EQ(state->panel().route(), MenuRoute::Home);
        EXPECT_NE(state->cameraSwitch().mode(), AppMode::Loop);
        refit(root);
        auto* home = child(root, "screen")->property("item").value<QQuickItem*>();
        ASSERT_EQ(home->objectName(), QLatin1String("homeScreen"));
        auto* line = child(home, "noticeLine");
        EXPECT_TRUE(line->isVisible());
        EXPECT_EQ(line->property("text").toString(), QStringLiteral("This clip was deleted."));
        // One line at most, however long the notice text.
        EXPECT_EQ(line->property("maximumLineCount").toInt(), 1);

        // The line goes with the next screen.
        state->panel().setRoute(MenuRoute::Library);
        // The rebuilt Home must not show the notice again.
        state->panel().setRoute(MenuRoute::Home);
        home = child(root, "screen")->property("item").value<QQuickItem*>();
        EXPECT_FALSE(child(home, "noticeLine")->isVisible());
    }
}

TEST_F(PanelRootTest, TheBackgroundIsThePanelTintWithAHairlineBorder) {
    // Dark appearance is set before loading, so the root is built with the dark tint.
    palette()->setAppearance(Palette::Appearance::Dark);
    QQuickItem* root = loadPanel();
    ASSERT_NE(root, nullptr);
    const QColor tint = child(root, "panelTint")->property("color").value<QColor>();
    EXPECT_EQ(tint.rgb(), QColor(0x201F25).rgb());
    // 0.85 × 255 = 216.75 cannot be stored exactly in 8 bits, hence the tolerance.
    EXPECT_NEAR(tint.alphaF(), 0.85, 0.005);
    EXPECT_EQ(child(root, "panelTint")->property("radius").toDouble(), 13);
    auto* border = child(root, "panelBorder");
    EXPECT_EQ(QQmlProperty::read(border, QStringLiteral("border.width")).toInt(), 1);
    const QColor borderColour =
        QQmlProperty::read(border, QStringLiteral("border.color")).value<QColor>();
    EXPECT_EQ(borderColour.rgb(), QColor(0x34323B).rgb());
    EXPECT_NEAR(borderColour.alphaF(), 0.6, 0.005);
    // Without a compositor the background is opaque.
    root->setProperty("translucent", false);
    EXPECT_EQ(child(root, "panelTint")->property("color").value<QColor>().alpha(), 255);
    // The window is rendered so the opaque fill is checked on real pixels, not only on the
    // property.
    const QImage image = grab();
    // In the home screen's left margin, where nothing but the background is drawn.
    EXPECT_EQ(image.pixelColor(8, 400).alpha(), 255);
    EXPECT_TRUE(near(image.pixelColor(8, 400), QColor(0x201F25)));
}

// The uninstall confirmation dims the panel and nothing outside its rounded corners.
TEST_F(PanelRootTest, TheUninstallConfirmationDimsThePanelWithinItsRoundedCorners) {
    state->panel().setRoute(MenuRoute::Settings);
    QQuickItem* root = loadPanel();
    ASSERT_NE(root, nullptr);
    // An opaque background makes the pictures before and after the dialog comparable pixel by
    // pixel.
    root->setProperty("translucent", false);
    const QImage plain = grab();
    QMetaObject::invokeMethod(&screens->uninstaller(), "begin");
    settle();
    const QImage dimmed = grab();
    // Points outside the panel's rounded corners must keep the window's own colour, so the dimming
    // cannot spill past the panel's shape.
    const QColor window = window_->color();
    const int right = dimmed.width() - 1;
    const int bottom = dimmed.height() - 1;
    // Besides the four outer corners, (2,1) is about 16.3 px from the centre (13,13) of a 13 px
    // corner, outside the curve; (right-1,2) sits the same way in the top right.
    for (const QPoint corner : {QPoint(0, 0), QPoint(right, 0), QPoint(0, bottom),
                                QPoint(right, bottom), QPoint(2, 1), QPoint(right - 1, 2)}) {
        EXPECT_TRUE(near(dimmed.pixelColor(corner), window))
            << "at " << corner.x() << "," << corner.y() << ": "
            << dimmed.pixelColor(corner).name().toStdString();
    }
    // In the left margin and along the edges, inside the panel: dimmed.
    for (const QPoint inside : {QPoint(8, 400), QPoint(1, 310), QPoint(200, 1)}) {
        // Dimmed means a lightness at least 20 lower than before the dialog opened.
        EXPECT_LT(dimmed.pixelColor(inside).lightness(), plain.pixelColor(inside).lightness() - 20)
            << "at " << inside.x() << "," << inside.y();
    }
}

// Hiding the panel answers an open confirmation with no, but a confirmed removal keeps running,
// opens the panel for its notice, and ends with trash and quit.
TEST_F(PanelRootTest, ARemovalFinishesWhileThePanelIsClosedAndAnOpenConfirmationIsANo) {
    modelDefaults->set(PanelState::kDidCompleteOnboardingKey, true);
    // Counts the panel's opens; the open below is the first, so a count of 2 means the notice
    // opened it once more.
    auto menu = std::make_shared<test::PanelWatch>(state->panel());
    QQuickItem* root = loadPanel();
    ASSERT_NE(root, nullptr);
    Uninstaller& uninstaller = *hub->uninstaller();
    QObject* model = &screens->uninstaller();
    menu->open();
    state->panel().setRoute(MenuRoute::Settings);

    // Closing the panel (which hides its content) answers a pending confirmation with no.
    QMetaObject::invokeMethod(model, "begin");
    // Hiding the root stands for the panel closing, which hides its content.
    root->setVisible(false);
    EXPECT_EQ(uninstaller.phase(), Uninstaller::Phase::Idle);
    root->setVisible(true);

    QMetaObject::invokeMethod(model, "begin");
    // begin then confirm reaches Removing without clicking the dialog.
    QMetaObject::invokeMethod(model, "confirm");
    ASSERT_EQ(uninstaller.phase(), Uninstaller::Phase::Removing);
    menu->close();
    root->setVisible(false);
    // With no answer, 8.1 s moves the removal on to Notice, as in the dialog test.
    advance(std::chrono::milliseconds(8100));
    ASSERT_EQ(uninstaller.phase(), Uninstaller::Phase::Notice);
    EXPECT_EQ(menu->opens, 2) << "the notice opens the panel";
    root->setVisible(true);
    settle();
    // The notice leaves the panel on Home, though it was on Settings when the removal began.
    EXPECT_EQ(state->panel().route(), MenuRoute::Home);
    auto* dialog = window_->contentItem()->findChild<QObject*>(QStringLiteral("uninstallDialog"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->property("visible").toBool()) << "the notice shows on any screen";
    click(child(dialog->property("contentItem").value<QQuickItem*>(), "acknowledgeNotice"));
    EXPECT_EQ(trashed.size(), 1U);
    EXPECT_EQ(quits, 1);
}

// On a screen too short for the panel the host makes it shorter: home keeps its header and its
// footer in view and scrolls what lies between; record and studio scroll under the shared header;
// the other screens fit themselves into the room.
TEST_F(PanelRootTest, AShortPanelKeepsHeaderAndFooterInViewAndScrollsTheRest) {
    QQuickItem* root = loadPanel();
    ASSERT_NE(root, nullptr);
    // 480 px, for the routes that fit their content into whatever room they get.
    const int shortHeight = 480;
    const auto inView = [&](QQuickItem* item) {
        const QRectF box = item->mapRectToItem(root, QRectF(0, 0, item->width(), item->height()));
        return box.top() >= 0 && box.bottom() <= root->height();
    };

    state->panel().setRoute(MenuRoute::Home);
    settle();
    // Shorter than home's sections with the clip list at its smallest.
    const int homeHeight = 320;
    resizePanel(root, QSize(400, homeHeight));
    auto* home = child(root, "screen")->property("item").value<QQuickItem*>();
    ASSERT_NE(home, nullptr);
    // Home takes exactly the panel height and gives what is left to its scrolling middle.
    EXPECT_EQ(home->height(), homeHeight);
    EXPECT_TRUE(inView(child(home, "productTitle")));
    EXPECT_TRUE(inView(child(home, "settingsButton"))) << "the footer stays in view";
    EXPECT_TRUE(inView(child(home, "powerButton")));
    auto* middle = child(home, "homeMiddle");
    EXPECT_TRUE(middle->property("interactive").toBool()) << "the part between scrolls";
    // Content taller than the middle shows there is something to scroll.
    EXPECT_GT(middle->property("contentHeight").toReal(), middle->height());
    // The footer's button still works at this height.
    click(child(home, "settingsButton"));
    EXPECT_EQ(state->panel().route(), MenuRoute::Settings);

    for (const MenuRoute route : {MenuRoute::Record, MenuRoute::Studio}) {
        state->panel().setRoute(route);
        settle();
        // 200 px is too short for Record and Studio, so the shared screen area must scroll.
        resizePanel(root, QSize(400, 200));
        EXPECT_TRUE(inView(child(root, "navHeader")));
        auto* area = child(root, "screenArea");
        EXPECT_TRUE(area->property("interactive").toBool()) << static_cast<int>(route);
        // Refitting restores the route's own height.
        refit(root);
        EXPECT_FALSE(area->property("interactive").toBool()) << "at its own height nothing scrolls";
    }
    for (const MenuRoute route : {MenuRoute::Library, MenuRoute::Settings, MenuRoute::Onboarding}) {
        state->panel().setRoute(route);
        settle();
        resizePanel(root, QSize(400, shortHeight));
        auto* screen = child(root, "screen")->property("item").value<QQuickItem*>();
        ASSERT_NE(screen, nullptr);
        EXPECT_TRUE(inView(screen)) << screen->objectName().toStdString();
    }
}

// While the desktop has no tray, a line says how the panel comes back: the shortcut in use and
// a second start.
TEST_F(PanelRootTest, WithoutATrayALineTellsHowThePanelComesBack) {
    QQuickItem* root = loadPanel();
    ASSERT_NE(root, nullptr);
    auto* line = child(root, "noTrayText");
    EXPECT_FALSE(line->isVisible());

    // The root's property is set directly, and refit lets the line's height count in the root's
    // size.
    root->setProperty("trayMissing", true);
    refit(root);
    EXPECT_TRUE(line->isVisible());
    const QString text = line->property("text").toString();
    // The Menu shortcut before any change appears as Ctrl+Alt+M.
    EXPECT_TRUE(text.contains(QStringLiteral("Ctrl+Alt+M"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("start Velmora again"))) << text.toStdString();
    EXPECT_EQ(line->property("lineCount").toInt(), 1) << "one line";
    EXPECT_FALSE(line->property("truncated").toBool()) << "the whole line shows";

    // The line spells the new binding as Ctrl+Shift+P rather than copying its symbol display text,
    // and it picks up the change after a settle.
    state->hotkeys().setBinding(
        HotkeyBinding{.keyCode = 35,
                      .carbonMods = HotkeyBinding::kControl | HotkeyBinding::kShift,
                      .display = QStringLiteral("⌃⇧P")},
        HotkeyAction::Menu);
    settle();
    EXPECT_TRUE(line->property("text").toString().contains(QStringLiteral("Ctrl+Shift+P")))
        << "the shortcut in use";
    EXPECT_EQ(line->property("lineCount").toInt(), 1);
    EXPECT_FALSE(line->property("truncated").toBool()) << "the whole line shows";

    // Clearing the flag hides the line again.
    root->setProperty("trayMissing", false);
    settle();
    EXPECT_FALSE(line->isVisible());
}

}  // namespace
}  // namespace velmora::test
