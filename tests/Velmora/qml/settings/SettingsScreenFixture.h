#pragma once

// The settings screen, loaded from the module into an offscreen window as the panel shows it
// (400 by 620), over the real model with fake services on the virtual clock (QmlTest: every QML
// warning fails the test).

#include <QCoreApplication>
#include <QQuickItem>

#include <algorithm>
#include <chrono>

#include "tests/Velmora/qml/QmlHarness.h"

namespace velmora::uitest {

class SettingsScreenFixture : public test::QmlTest {
protected:
    void SetUp() override {
        QmlTest::SetUp();
        state->bootstrap();
        render();
    }

    // Shows the settings screen anew (the one shown before goes).
    QQuickItem* open() {
        close();
        screen = loadFile(QStringLiteral("settings/SettingsScreen.qml"), QSize(400, 620));
        render();
        return screen;
    }

    // Leaves the screen.
    void close() {
        window_.reset();
        screen = nullptr;
        QCoreApplication::processEvents();
    }

    // Runs the model's queues (the installer's request queue too: the hub owns the installer) and
    // the event loop, then lets layouts settle and draws once.
    void render() {
        do {
            hub->installer().requestQueue().sync([] {});
            settleAll();
        } while (main.runDue() > 0);
        settle();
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

    // Every item called `name` under root (the screen by default), in tree order.
    QList<QQuickItem*> all(const QString& name, QQuickItem* root = nullptr) const {
        return test::itemsNamed(root != nullptr ? root : screen, name);
    }

    QQuickItem* item(const char* name) { return child(screen, name); }

    QQuickItem* page() { return item("settingsPage"); }

    // Scrolls the page so that `target` is in view, then clicks its centre.
    void tap(QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        QQuickItem* flick = page();
        auto* content = flick->property("contentItem").value<QQuickItem*>();
        const double y = target->mapToItem(content, QPointF(0, 0)).y();
        const double most = content->height() - flick->height();
        flick->setProperty("contentY", std::clamp(y - 200.0, 0.0, std::max(0.0, most)));
        render();
        click(target);
        render();
    }

    QString text(QQuickItem* target) { return target->property("text").toString(); }

    QQuickItem* screen = nullptr;
};

}  // namespace velmora::uitest
