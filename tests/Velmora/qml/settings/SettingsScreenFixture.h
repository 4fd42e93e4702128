#pragma once

// The settings screen, loaded from the module into an offscreen window over the real model with
// fake services on the virtual clock. Every QML warning fails the test.

#include <QtQml/qqml.h>
#include <QCoreApplication>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>
#include <mutex>
#include <vector>

#include "Velmora/ui/look/Palette.h"
#include "Velmora/ui/look/QmlHost.h"
#include "tests/Velmora/ui/ModelFixture.h"

namespace velmora::uitest {

inline constexpr const char* kSettingsScreenUrl = "qrc:/Velmora/qml/settings/SettingsScreen.qml";

// Every warning Qt prints while a test runs.
class QtWarnings {
public:
    static QtWarnings& instance() {
        static QtWarnings log;
        return log;
    }
    void install() {
        static std::once_flag once;
        std::call_once(once, [] { previous() = qInstallMessageHandler(&QtWarnings::handle); });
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

class SettingsScreenFixture : public ModelFixture {
protected:
    void SetUp() override {
        QtWarnings::instance().install();
        QtWarnings::instance().take();
        make();
        state->bootstrap();
        settleAll();
    }

    void TearDown() override {
        close();
        for (const QString& message : QtWarnings::instance().take()) {
            ADD_FAILURE() << "Qt warning: " << message.toStdString();
        }
        for (const std::string& warning : warnings) {
            ADD_FAILURE() << "QML warning: " << warning;
        }
    }

    // Shows the settings screen as the panel does: 400 by 620.
    QQuickItem* open() {
        close();
        if (!engine) {
            prepareQmlEngine(qml());
        }
        QQmlComponent component(engine.get(), QUrl(QString::fromLatin1(kSettingsScreenUrl)));
        screen.reset(qobject_cast<QQuickItem*>(component.create()));
        if (!screen) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        window = std::make_unique<QQuickWindow>();
        window->resize(400, 620);
        screen->setParentItem(window->contentItem());
        screen->setSize(QSizeF(400, 620));
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        render();
        return screen.get();
    }

    void close() {
        screen.reset();
        window.reset();
        QCoreApplication::processEvents();
    }

    // Runs the model's queues (the installer's request queue too: the hub owns the installer) and
    // the event loop, then lets layouts settle and draws once.
    void render() {
        do {
            hub->installer().requestQueue().sync([] {});
            settleAll();
        } while (main.runDue() > 0);
        QCoreApplication::processEvents();
        if (window) {
            (void)window->grabWindow();
        }
    }

    // Lets `total` of virtual time pass in steps of 100 ms, rendering after each.
    void pass(std::chrono::nanoseconds total) {
        render();
        const std::chrono::nanoseconds step = std::chrono::milliseconds(100);
        for (std::chrono::nanoseconds t{0}; t < total; t += step) {
            clock->advance(std::min(step, total - t));
            render();
        }
    }

    // Every item called `name` under the screen, in tree order.
    QList<QQuickItem*> all(const QString& name, QQuickItem* root = nullptr) const {
        QList<QQuickItem*> found;
        for (QQuickItem* item : (root ? root : screen.get())->childItems()) {
            if (item->objectName() == name) {
                found << item;
            }
            found << all(name, item);
        }
        return found;
    }

    QQuickItem* item(const char* name) {
        const auto found = all(QString::fromLatin1(name));
        EXPECT_FALSE(found.isEmpty()) << "no item " << name;
        return found.value(0);
    }

    QQuickItem* page() { return item("settingsPage"); }

    // Scrolls the page so that `target` is in view, then clicks its centre.
    void click(QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        QQuickItem* flick = page();
        auto* content = flick->property("contentItem").value<QQuickItem*>();
        const double y = target->mapToItem(content, QPointF(0, 0)).y();
        const double most = content->height() - flick->height();
        flick->setProperty("contentY", std::clamp(y - 200.0, 0.0, std::max(0.0, most)));
        render();
        const QPointF centre =
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        render();
    }

    QString text(QQuickItem* target) { return target->property("text").toString(); }

    // The module's palette (after open()).
    Palette* palette() {
        return engine->singletonInstance<Palette*>(qmlTypeId("Velmora", 1, 0, "Colors"));
    }

    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> screen;
};

}  // namespace velmora::uitest
