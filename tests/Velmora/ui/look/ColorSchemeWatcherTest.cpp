/*
 * Runs ColorSchemeWatcher against a fake settings portal on a private D-Bus session bus. One named
 * connection exports the fake portal and another is handed to the watcher. The watcher must read
 * color-scheme once at start and then follow SettingChanged signals, ignoring other keys and
 * non-integer values. Without a portal it keeps the application palette's scheme. Tests are
 * skipped when dbus-daemon cannot start, and fail instead under CI.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>

#include "Velmora/ui/look/ColorSchemeWatcher.h"
#include "tests/Velmora/support/PrivateSessionBus.h"
#include "tests/support/TestFacilities.h"

namespace velmora {
namespace {

// The desktop portal's settings interface, answering "color-scheme" from a field.
class FakeSettingsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // What Read answers. Per these tests, 1 reads as Dark and 2 as Light.
    quint32 colorScheme = 0;
    // Counts Read calls, so a test can check the watcher read exactly once.
    int reads = 0;

public slots:
    // Any other group or key gets an empty string, which is no usable scheme.
    QDBusVariant Read(const QString& group, const QString& key) {
        ++reads;
        if (group != QLatin1String("org.freedesktop.appearance") ||
            key != QLatin1String("color-scheme")) {
            return QDBusVariant(QString());
        }
        // Read wraps the value in a second variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(colorScheme)));
    }
};

class ColorSchemeWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bus_.started()) {
            if (test::inCi()) {
                FAIL() << "dbus-daemon is not available";
            }
            GTEST_SKIP() << "dbus-daemon is not available";
        }
        // Separate named connections give portal and client distinct bus names, so the watcher's
        // calls cross the bus. TearDown disconnects by the same names so the next test can connect
        // again.
        portalBus_.emplace(QDBusConnection::connectToBus(bus_.address(), QStringLiteral("portal")));
        clientBus_.emplace(QDBusConnection::connectToBus(bus_.address(), QStringLiteral("client")));
        ASSERT_TRUE(portalBus_->isConnected());
        ASSERT_TRUE(clientBus_->isConnected());
    }

    void TearDown() override {
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    }

    void publishPortal() {
        // The path, the interface from Q_CLASSINFO and the service name must all match what the
        // watcher calls; otherwise its Read fails as if there were no portal.
        ASSERT_TRUE(portalBus_->registerObject(QStringLiteral("/org/freedesktop/portal/desktop"),
                                               &portal_, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(portalBus_->registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }

    void announce(const QVariant& value) {
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
        // SettingChanged carries namespace, key and the value wrapped in one variant.
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
               << QVariant::fromValue(QDBusVariant(value));
        ASSERT_TRUE(portalBus_->send(signal));
    }

    test::PrivateSessionBus bus_;
    std::optional<QDBusConnection> portalBus_;
    std::optional<QDBusConnection> clientBus_;
    FakeSettingsPortal portal_;
};

TEST_F(ColorSchemeWatcherTest, ReadsThePortalThenFollowsItsSignal) {
    // Published before the watcher exists, so the watcher's first Read finds it.
    portal_.colorScheme = 1;
    publishPortal();
    ColorSchemeWatcher watcher(*clientBus_);
    QSignalSpy changed(&watcher, &ColorSchemeWatcher::schemeChanged);
    // This first change comes from the answer to the initial Read, which turns the light offscreen
    // default into Dark.
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(watcher.scheme(), ColorScheme::Dark);
    EXPECT_EQ(portal_.reads, 1);

    announce(QVariant::fromValue(2U));
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(watcher.scheme(), ColorScheme::Light);

    // Another setting, or a value of the wrong type, changes nothing.
    announce(QStringLiteral("dark"));
    QDBusMessage other = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
    other << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("accent-color")
          << QVariant::fromValue(QDBusVariant(1U));
    ASSERT_TRUE(portalBus_->send(other));
    // Signals arrive in order, so once this final change is seen, the string value and the other
    // key before it have been delivered. The count of 3 then shows that neither emitted.
    announce(QVariant::fromValue(1U));
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(watcher.scheme(), ColorScheme::Dark);
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(ColorSchemeWatcherTest, WithoutAPortalTheApplicationPaletteDecides) {
    ColorSchemeWatcher watcher(*clientBus_);
    QSignalSpy changed(&watcher, &ColorSchemeWatcher::schemeChanged);
    // The failed Read leaves the palette's answer (the offscreen palette is light).
    EXPECT_FALSE(changed.wait(300));
    // Still the palette's light scheme, with no change signal.
    EXPECT_EQ(watcher.scheme(), ColorScheme::Light);
}

}  // namespace
}  // namespace velmora

#include "ColorSchemeWatcherTest.moc"
