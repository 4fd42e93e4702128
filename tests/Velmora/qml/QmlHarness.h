#pragma once

// Loads QML of the `Velmora` module into an offscreen window on the software scene graph. Every
// warning or error a test's QML prints fails the test, unless the test said it expects it.

#include <gtest/gtest.h>

#include <QtQml/qqml.h>
#include <QAccessible>
#include <QAnimationDriver>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <memory>
#include <mutex>
#include <vector>

#include "Velmora/ui/look/Palette.h"
#include "Velmora/ui/look/QmlHost.h"
#include "tests/Velmora/qml/FakeModel.h"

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

// Drives animations by hand: time moves only when a test advances it.
class ManualAnimationDriver : public QAnimationDriver {
public:
    void advanceBy(qint64 ms) {
        elapsed_ += ms;
        advance();
    }
    [[nodiscard]] qint64 elapsed() const override { return elapsed_; }

private:
    qint64 elapsed_ = 0;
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

class QmlTest : public ::testing::Test {
protected:
    void SetUp() override {
        MessageLog::instance().install();
        MessageLog::instance().take();
        // Controls publish their roles and names only while assistive technology listens.
        QAccessible::setActive(true);
        registerFakeModelTypes();
        engine_ = std::make_unique<QQmlEngine>();
        prepareQmlEngine(*engine_);
        engine_->rootContext()->setContextProperty(QStringLiteral("appState"), &model_);
    }

    void TearDown() override {
        window_.reset();
        engine_.reset();
        QCoreApplication::processEvents();
        std::vector<QString> unexpected;
        for (const QString& message : MessageLog::instance().take()) {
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

    // A warning the test provokes on purpose (matched once).
    void expectWarning(const QString& pattern) { expected_.emplace_back(pattern); }

    // Creates `body` (QML after the imports) in a window of `size` (its implicit size when
    // empty) and shows it.
    QQuickItem* load(const QString& body, QSize size = {}) {
        const QString source = QStringLiteral(
                                   "import QtQuick\nimport QtQuick.Layouts\nimport Velmora\n"
                                   "import Velmora.Model\n") +
                               body;
        QQmlComponent component(engine_.get());
        component.setData(source.toUtf8(), QUrl(QStringLiteral("qrc:/tests/Subject.qml")));
        QObject* object = component.create();
        if (object == nullptr) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        return show(qobject_cast<QQuickItem*>(object), size);
    }

    // Creates a file of the module by its URL.
    QQuickItem* loadUrl(const QString& url, QSize size = {}) {
        QQmlComponent component(engine_.get(), QUrl(url));
        QObject* object = component.create();
        if (object == nullptr) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        return show(qobject_cast<QQuickItem*>(object), size);
    }

    // A button's click, as its signal.
    void press(QQuickItem* control) {
        ASSERT_TRUE(QMetaObject::invokeMethod(control, "clicked"));
        settle();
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

    QImage grab() { return window_->grabWindow(); }

    // Runs pending events, then polishes (layouts settle in polish) and renders the window once.
    void settle() {
        QCoreApplication::processEvents();
        (void)window_->grabWindow();
    }

    // This engine's palette singleton.
    Palette* palette() {
        if (palette_ == nullptr) {
            // The module registers its types on its first import.
            QQmlComponent component(engine_.get());
            component.setData("import QtQml\nimport Velmora\nQtObject { property var p: Colors }",
                              QUrl(QStringLiteral("qrc:/tests/Import.qml")));
            std::unique_ptr<QObject> object(component.create());
            EXPECT_NE(object, nullptr) << component.errorString().toStdString();
            const int id = qmlTypeId("Velmora", 1, 0, "Colors");
            palette_ = engine_->singletonInstance<Palette*>(id);
        }
        EXPECT_NE(palette_, nullptr);
        return palette_;
    }

    QQuickItem* child(QQuickItem* root, const char* name) {
        auto* found = root->findChild<QQuickItem*>(QString::fromLatin1(name));
        if (found == nullptr) {
            found = itemsNamed(root, QString::fromLatin1(name)).value(0);
        }
        EXPECT_NE(found, nullptr) << "no item " << name;
        return found;
    }

    FakeAppState model_;
    std::unique_ptr<QQmlEngine> engine_;
    Palette* palette_ = nullptr;
    std::unique_ptr<QQuickWindow> window_;
    std::vector<QRegularExpression> expected_;
};

// Two colours within a small distance per channel (antialiasing, blending rounding).
inline bool near(QColor a, QColor b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// `colour` at `alpha` over white.
inline QColor overWhite(QColor colour, double alpha) {
    auto mix = [&](int c) { return qRound(c * alpha + 255 * (1 - alpha)); };
    return QColor(mix(colour.red()), mix(colour.green()), mix(colour.blue()));
}

}  // namespace velmora::test
