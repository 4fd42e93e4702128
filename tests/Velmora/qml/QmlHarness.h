#pragma once

// The harness for tests of the `Velmora` QML module. A test gets the real model (AppState and its
// QML singletons, over memory stores and fake services on the virtual clock, in the test
// process's private folders: see ModelFixture), an engine readied for the module with that model
// on it, and an offscreen window on the software scene graph to show what it loads. Every warning
// or error that Qt or the engine gives during a test fails it, unless the test said it expects it.
//
//   class HomeScreenTest : public QmlTest {};
//   TEST_F(HomeScreenTest, ...) {
//       QQuickItem* screen = loadFile(QStringLiteral("home/HomeScreen.qml"));
//       state->panel().setRoute(MenuRoute::Library);            // the model itself
//       click(child(screen, "recordButton"));           // a real mouse click
//       EXPECT_TRUE(near(pixel(screen, {10, 10}), Qt::white));
//   }

#include <gtest/gtest.h>

#include <QtQml/qqml.h>
#include <QAccessible>
#include <QAnimationDriver>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Velmora/ui/look/Palette.h"
#include "Velmora/ui/look/PaletteValues.h"
#include "Velmora/ui/look/QmlHost.h"
#include "tests/Velmora/ui/ModelFixture.h"

namespace velmora::test {

// Every warning, critical and fatal message since the last take().
class MessageLog {
public:
    static MessageLog& instance() {
        static MessageLog log;
        return log;
    }

    void install() {
        static std::once_flag once;
        std::call_once(once, [] { previous() = qInstallMessageHandler(&MessageLog::handle); });
    }

    std::vector<QString> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(messages_, {});
    }

private:
    static QtMessageHandler& previous() {
        static QtMessageHandler handler = nullptr;
        return handler;
    }

    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type != QtDebugMsg && type != QtInfoMsg) {
            std::lock_guard lock(instance().mutex_);
            instance().messages_.push_back(text);
        }
        if (previous() != nullptr) {
            previous()(type, context, text);
        }
    }

    std::mutex mutex_;
    std::vector<QString> messages_;
};

// Drives animations by hand: time moves only when a test advances it. Like Qt's own driver it
// counts from its latest start: the animation timer stops it while nothing runs and adds this
// to where it left off, so a count from the beginning would make the next animation jump.
class ManualAnimationDriver : public QAnimationDriver {
public:
    void advanceBy(qint64 ms) {
        now_ += ms;
        advance();
    }
    [[nodiscard]] qint64 elapsed() const override { return now_ - startedAt_; }

protected:
    void start() override {
        startedAt_ = now_;
        QAnimationDriver::start();
    }

private:
    qint64 now_ = 0;
    qint64 startedAt_ = 0;
};

// The name and the role an item gives assistive technology (what AT-SPI reads).
inline QString accessibleName(QObject* item) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(item);
    return face != nullptr ? face->text(QAccessible::Name) : QString();
}
inline QAccessible::Role accessibleRole(QObject* item) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(item);
    return face != nullptr ? face->role() : QAccessible::NoRole;
}

// The shown element of that name and role in the window's accessible tree, as a screen reader
// finds it; null when none shows.
inline QAccessibleInterface* accessibleShown(QWindow* window, const QString& name,
                                             QAccessible::Role role) {
    std::function<QAccessibleInterface*(QAccessibleInterface*)> find =
        [&](QAccessibleInterface* face) -> QAccessibleInterface* {
        if (face == nullptr || face->state().invisible) {
            return nullptr;
        }
        if (face->role() == role && face->text(QAccessible::Name) == name) {
            return face;
        }
        for (int i = 0; i < face->childCount(); ++i) {
            if (QAccessibleInterface* found = find(face->child(i))) {
                return found;
            }
        }
        return nullptr;
    };
    return find(QAccessible::queryAccessibleInterface(window));
}

// Sends the accessible Press action, as a screen reader does; false when the element offers none.
inline bool pressAccessibly(QAccessibleInterface* face) {
    QAccessibleActionInterface* actions = face != nullptr ? face->actionInterface() : nullptr;
    if (actions == nullptr ||
        !actions->actionNames().contains(QAccessibleActionInterface::pressAction())) {
        return false;
    }
    actions->doAction(QAccessibleActionInterface::pressAction());
    return true;
}
inline bool pressAccessibly(QObject* item) {
    return pressAccessibly(QAccessible::queryAccessibleInterface(item));
}

// Every item called `name` in the item tree under `root` (Repeater delegates have no QObject
// parent, so findChildren misses them).
inline QList<QQuickItem*> itemsNamed(QQuickItem* root, const QString& name) {
    QList<QQuickItem*> found;
    for (QQuickItem* item : root->childItems()) {
        if (item->objectName() == name) {
            found << item;
        }
        found << itemsNamed(item, name);
    }
    return found;
}

// An item's bounds in its window.
inline QRectF sceneRect(QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// How far the pixel of `area` (window coordinates) that differs most from `colour` lies from it,
// as the sum of its channel differences (0 to 765): how much a glyph drawn there stands out.
inline int contrastIn(const QImage& image, QRectF area, QColor colour) {
    const double scale = image.devicePixelRatio();
    const QRect pixels = QRectF(area.topLeft() * scale, area.size() * scale)
                             .toAlignedRect()
                             .intersected(image.rect());
    int most = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            most = std::max(most, std::abs(c.red() - colour.red()) +
                                      std::abs(c.green() - colour.green()) +
                                      std::abs(c.blue() - colour.blue()));
        }
    }
    return most;
}

// The tooltips declared under `root` (a tooltip stays the QObject child of the item that declares
// it, while it is drawn in the window's overlay).
inline QList<QObject*> tooltipsUnder(QObject* root) {
    QList<QObject*> tips;
    for (QObject* object : root->findChildren<QObject*>()) {
        if (object->inherits("QQuickToolTip")) {
            tips << object;
        }
    }
    return tips;
}

// The items of a menu, in order (separators too).
inline QList<QQuickItem*> menuItems(QObject* menu) {
    QList<QQuickItem*> items;
    const int count = menu->property("count").toInt();
    for (int i = 0; i < count; ++i) {
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
        items << item;
    }
    return items;
}

// Where a popup (a menu, a list) is drawn in its window: its background's bounds.
inline QRectF popupRect(QObject* popup) {
    auto* background = popup->property("background").value<QQuickItem*>();
    return background != nullptr ? sceneRect(background) : QRectF();
}

// A menu open in a window the size of the panel looks like a desktop menu: its items (not its
// separators) are 24 to 28 points high and it keeps clear of the panel's rounded border.
inline void expectDesktopMenu(QObject* menu, QSize window) {
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->property("opened").toBool()) << menu->objectName().toStdString();
    for (QQuickItem* item : menuItems(menu)) {
        if (item->isVisible() && item->inherits("QQuickMenuItem")) {
            EXPECT_GE(item->height(), 24) << item->property("text").toString().toStdString();
            EXPECT_LE(item->height(), 28) << item->property("text").toString().toStdString();
        }
    }
    const QRectF inside = QRectF(QPointF(0, 0), QSizeF(window)).adjusted(4, 4, -4, -4);
    const QRectF drawn = popupRect(menu);
    EXPECT_TRUE(inside.contains(drawn)) << "a menu at " << drawn.x() << "," << drawn.y() << " "
                                        << drawn.width() << "x" << drawn.height();
}

class QmlTest : public uitest::ModelFixture {
protected:
    void SetUp() override {
        MessageLog::instance().install();
        MessageLog::instance().take();
        // Controls publish their roles and names only while assistive technology listens.
        QAccessible::setActive(true);
        make(makeThumbnails());
        // The model's singletons, its enums and image providers; the engine keeps its warnings.
        prepareQmlEngine(qml());
    }

    void TearDown() override {
        window_.reset();
        engine.reset();
        QCoreApplication::processEvents();
        std::vector<QString> messages = MessageLog::instance().take();
        for (const std::string& warning : std::exchange(warnings, {})) {
            messages.push_back(QString::fromStdString(warning));
        }
        std::vector<QString> unexpected;
        for (const QString& message : messages) {
            const auto expected =
                std::find_if(expected_.begin(), expected_.end(),
                             [&](const auto& e) { return e.match(message).hasMatch(); });
            if (expected == expected_.end()) {
                unexpected.push_back(message);
            } else {
                expected_.erase(expected);
            }
        }
        for (const QString& message : unexpected) {
            ADD_FAILURE() << "QML warning: " << message.toStdString();
        }
        for (const auto& pattern : expected_) {
            ADD_FAILURE() << "expected warning not seen: " << pattern.pattern().toStdString();
        }
    }

    // The model's thumbnail provider: none unless a fixture gives one.
    virtual std::shared_ptr<ThumbnailProvider> makeThumbnails() { return nullptr; }

    // A warning the test provokes on purpose (matched once).
    void expectWarning(const QString& pattern) { expected_.emplace_back(pattern); }

    // Creates `body` (QML after the imports QtQuick, QtQuick.Controls.Basic, QtQuick.Layouts,
    // Velmora and Velmora.Model) in a window of `size` (its implicit size when empty) and shows
    // it.
    QQuickItem* load(const QString& body, QSize size = {}) {
        const QString source = QStringLiteral(
                                   "import QtQuick\nimport QtQuick.Controls.Basic\n"
                                   "import QtQuick.Layouts\nimport Velmora\n"
                                   "import Velmora.Model\n") +
                               body;
        QQmlComponent component(engine.get());
        component.setData(source.toUtf8(), QUrl(QStringLiteral("qrc:/tests/Subject.qml")));
        return create(component, size);
    }

    // Creates a file of the module by its path below the module's QML folder
    // ("home/HomeScreen.qml"), with `properties` set before it completes.
    QQuickItem* loadFile(const QString& path, QSize size = {}, const QVariantMap& properties = {}) {
        return loadUrl(QStringLiteral("qrc:/Velmora/qml/") + path, size, properties);
    }

    // Creates a file of the module by its URL.
    QQuickItem* loadUrl(const QString& url, QSize size = {}, const QVariantMap& properties = {}) {
        QQmlComponent component(engine.get(), QUrl(url));
        return create(component, size, properties);
    }

    // A button's click, as its signal.
    void press(QQuickItem* control) {
        ASSERT_TRUE(QMetaObject::invokeMethod(control, "clicked"));
        settle();
    }

    // A mouse click in the window at `at` in the item's coordinates (its centre by default), as
    // a user gives it: press and release through the window.
    void click(QQuickItem* item, std::optional<QPointF> at = std::nullopt,
               Qt::MouseButton button = Qt::LeftButton) {
        ASSERT_NE(item, nullptr);
        const QPointF local = at.value_or(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window_.get(), button, Qt::NoModifier, item->mapToScene(local).toPoint());
        settle();
    }

    // The tooltip under `control` that opens while the pointer rests on it, or null when none
    // opens within two seconds. A tooltip waits for its delay on a timer of Qt's own, in real
    // time.
    QObject* tooltipShownFor(QQuickItem* control) {
        hover(control);
        QObject* shown = nullptr;
        waitFor(
            [&] {
                settle();
                for (QObject* tip : tooltipsUnder(control)) {
                    if (tip->property("opened").toBool()) {
                        shown = tip;
                    }
                }
                return shown != nullptr;
            },
            std::chrono::seconds(2));
        return shown;
    }

    // The pointer moved over the item's centre.
    void hover(QQuickItem* item) {
        ASSERT_NE(item, nullptr);
        const QPoint centre =
            item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        // Qt drops a move to where the pointer already is, which an earlier test in the same
        // process may have left it: arrive from a pixel away.
        QTest::mouseMove(window_.get(), centre + QPoint(1, 1));
        QTest::mouseMove(window_.get(), centre);
        settle();
    }

    // Keys typed into the item that has the keyboard focus (forceActiveFocus() an item first).
    void type(const QString& text) {
        for (const QChar c : text) {
            const bool plain = c.unicode() < 128 && c.isLetterOrNumber();
            QTest::sendKeyEvent(QTest::Click, window_.get(),
                                plain ? Qt::Key(c.toUpper().unicode()) : Qt::Key_unknown,
                                QString(c), Qt::NoModifier);
        }
        settle();
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window_.get(), key, modifiers);
        settle();
    }

    // The model started with the camera daemon of this build installed and publishing, past the
    // onboarding, the panel open.
    void startWithDaemon(const std::string& build = "42") {
        modelDefaults->set("didCompleteOnboarding", true);
        service->setScript(SystemExtensionRequestKind::properties,
                           {FakeSystemExtensionService::Properties{{copyOf(build, true)}},
                            FakeSystemExtensionService::Finish{}});
        published = true;
        state->bootstrap();
        state->panel().setMenuOpen(true);
        run(std::chrono::seconds(5));
        state->publish();  // the viewers mirror, now that the installer knows its daemon
        settleAll();
    }

    // One Tab (Shift+Tab when `backwards`) from where the keyboard is: the item it lands on,
    // which the user must see, with one focus ring shown in the window, around it.
    QQuickItem* tab(bool backwards = false) {
        key(backwards ? Qt::Key_Backtab : Qt::Key_Tab,
            backwards ? Qt::ShiftModifier : Qt::NoModifier);
        if (animations != nullptr) {
            animations->advanceBy(1000);
            settle();
        }
        QQuickItem* at = window_->activeFocusItem();
        if (at == nullptr || at == window_->contentItem()) {
            return at;
        }
        const std::string what =
            accessibleName(at).toStdString() + " (" + at->objectName().toStdString() + ")";
        EXPECT_TRUE(seen(at)) << "the keyboard is on a hidden item: " << what;
        QList<QQuickItem*> rings = itemsNamed(window_->contentItem(), QStringLiteral("focusRing"));
        rings.removeIf([](QQuickItem* ring) { return !seen(ring); });
        EXPECT_EQ(rings.size(), 1) << "focus rings shown on " << what;
        if (rings.size() == 1) {
            EXPECT_TRUE(sceneRect(rings.front()).contains(sceneRect(at).center()))
                << "the ring is elsewhere than " << what;
        }
        return at;
    }

    // The accessible names of the items Tab (Shift+Tab when `backwards`) stops on, from where the
    // keyboard is until a stop comes round again; each stop is checked as tab() does.
    QStringList tabWalk(bool backwards = false) {
        QStringList names;
        QList<QQuickItem*> stops;
        for (int i = 0; i < 80; ++i) {
            QQuickItem* at = tab(backwards);
            if (at == nullptr || stops.contains(at)) {
                break;
            }
            stops << at;
            names << accessibleName(at);
        }
        return names;
    }

    // The item and every item above it are shown and not fully transparent.
    static bool seen(QQuickItem* item) {
        for (QQuickItem* at = item; at != nullptr; at = at->parentItem()) {
            if (!at->isVisible() || at->opacity() <= 0) {
                return false;
            }
        }
        return true;
    }

    // The window as drawn now, and one of its pixels at a point of the item.
    QImage grab() { return window_->grabWindow(); }
    QColor pixel(QQuickItem* item, QPointF at) {
        const QImage image = grab();
        const QPoint point = item->mapToScene(at).toPoint();
        const double scale = image.devicePixelRatio();
        return image.pixelColor(qRound(point.x() * scale), qRound(point.y() * scale));
    }

    // Runs the model's work that is due on the virtual clock and the pending events, then
    // polishes (layouts settle in polish) and renders the window once.
    void settle() {
        ModelFixture::settle();
        QCoreApplication::processEvents();
        if (window_) {
            (void)window_->grabWindow();
        }
    }

    // Lets `by` pass on the model's virtual clock, then settles.
    void advance(std::chrono::nanoseconds by) {
        clock->advance(by);
        settle();
    }

    // An open menu with a submenu item: both are desktop menus in the window, the item's chevron
    // stands out from the menu in the palette's colours, the submenu opens beside the menu, on
    // the side with room for it, and Escape closes the submenu only, then the menu.
    void expectMenuWithSubmenu(QObject* menu) {
        ASSERT_NE(menu, nullptr);
        const QSize size = window_->size();
        expectDesktopMenu(menu, size);
        QQuickItem* opener = nullptr;
        for (QQuickItem* item : menuItems(menu)) {
            if (item->property("subMenu").value<QObject*>() != nullptr) {
                opener = item;
            }
        }
        ASSERT_NE(opener, nullptr) << "no submenu";
        auto* arrow = opener->property("arrow").value<QQuickItem*>();
        ASSERT_NE(arrow, nullptr);
        EXPECT_GT(contrastIn(grab(), sceneRect(arrow), palette()->surface()), 250)
            << "the submenu's chevron stands out";
        click(opener);
        auto* submenu = opener->property("subMenu").value<QObject*>();
        expectDesktopMenu(submenu, size);
        // The panel is wide enough for a menu and its submenu side by side.
        EXPECT_LE(popupRect(menu).intersected(popupRect(submenu)).width(), 4)
            << "the submenu opens beside the menu";
        // A menu made for one opening goes when it closes.
        const QPointer<QObject> outer(menu);
        const QPointer<QObject> inner(submenu);
        auto shown = [](const QPointer<QObject>& popup) {
            return popup && popup->property("visible").toBool();
        };
        key(Qt::Key_Escape);
        EXPECT_FALSE(shown(inner));
        EXPECT_TRUE(shown(outer)) << "Escape closes the innermost menu";
        key(Qt::Key_Escape);
        EXPECT_FALSE(shown(outer));
    }

    // This engine's palette singleton.
    Palette* palette() {
        if (palette_ == nullptr) {
            // The module registers its types on its first import.
            QQmlComponent component(engine.get());
            component.setData("import QtQml\nimport Velmora\nQtObject { property var p: Colors }",
                              QUrl(QStringLiteral("qrc:/tests/Import.qml")));
            std::unique_ptr<QObject> object(component.create());
            EXPECT_NE(object, nullptr) << component.errorString().toStdString();
            const int id = qmlTypeId("Velmora", 1, 0, "Colors");
            palette_ = engine->singletonInstance<Palette*>(id);
        }
        EXPECT_NE(palette_, nullptr);
        return palette_;
    }

    // The text of `text` reads on the colour of `fill` (an opaque fill) at 4.5:1 or better, in the
    // light and in the dark appearance. `fill` may hold its own translucent colour over `under`.
    void expectReadableInBothAppearances(QQuickItem* text, QQuickItem* fill,
                                         const char* under = nullptr) {
        ASSERT_NE(text, nullptr);
        ASSERT_NE(fill, nullptr);
        const auto colour = [](QObject* item, const char* property) {
            return QQmlProperty::read(item, QString::fromLatin1(property)).value<QColor>();
        };
        for (const bool dark : {false, true}) {
            palette()->setAppearance(dark ? Palette::Appearance::Dark : Palette::Appearance::Light);
            settle();
            const QColor ink = colour(text, "color");
            QColor ground = colour(fill, "color");
            if (under != nullptr) {
                const QColor base =
                    QQmlProperty::read(palette(), QString::fromLatin1(under)).value<QColor>();
                const double a = ground.alphaF();
                ground = QColor::fromRgbF(ground.redF() * a + base.redF() * (1 - a),
                                          ground.greenF() * a + base.greenF() * (1 - a),
                                          ground.blueF() * a + base.blueF() * (1 - a));
            }
            EXPECT_EQ(ink.alpha(), 255);
            EXPECT_EQ(ground.alpha(), 255);
            EXPECT_GE(contrastRatio(ink, ground), 4.5)
                << (dark ? "dark: " : "light: ") << ink.name().toStdString() << " on "
                << ground.name().toStdString();
        }
    }

    // The first item called `name` under root, found through QObject children and the item tree
    // (Repeater and Loader content).
    QQuickItem* child(QQuickItem* root, const char* name) {
        auto* found = root->findChild<QQuickItem*>(QString::fromLatin1(name));
        if (found == nullptr) {
            found = itemsNamed(root, QString::fromLatin1(name)).value(0);
        }
        EXPECT_NE(found, nullptr) << "no item " << name;
        return found;
    }

    QQuickItem* show(QQuickItem* item, QSize size) {
        if (item == nullptr) {
            ADD_FAILURE() << "not an item";
            return nullptr;
        }
        window_ = std::make_unique<QQuickWindow>();
        window_->setColor(Qt::white);
        QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
        item->setParent(window_->contentItem());
        item->setParentItem(window_->contentItem());
        if (!size.isValid()) {
            size = QSize(qMax(1, qRound(item->implicitWidth())),
                         qMax(1, qRound(item->implicitHeight())));
        }
        window_->resize(size);
        window_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        settle();
        return item;
    }

    Palette* palette_ = nullptr;
    // Set by a test that drives the animations by hand (installed): tab() lets them end first.
    ManualAnimationDriver* animations = nullptr;
    std::unique_ptr<QQuickWindow> window_;
    std::vector<QRegularExpression> expected_;

private:
    QQuickItem* create(QQmlComponent& component, QSize size, const QVariantMap& properties = {}) {
        QObject* object = component.createWithInitialProperties(properties);
        if (object == nullptr) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        return show(qobject_cast<QQuickItem*>(object), size);
    }
};

// Two colours within a small distance per channel (antialiasing, blending rounding).
inline bool near(QColor a, QColor b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// `colour` at `alpha` over `behind`.
inline QColor over(QColor colour, double alpha, QColor behind) {
    auto mix = [&](int c, int b) { return qRound(c * alpha + b * (1 - alpha)); };
    return QColor(mix(colour.red(), behind.red()), mix(colour.green(), behind.green()),
                  mix(colour.blue(), behind.blue()));
}

// `colour` at `alpha` over white.
inline QColor overWhite(QColor colour, double alpha) {
    auto mix = [&](int c) { return qRound(c * alpha + 255 * (1 - alpha)); };
    return QColor(mix(colour.red()), mix(colour.green()), mix(colour.blue()));
}

}  // namespace velmora::test
