/*
 * Checks TrayStatusItem from several sides: the pulse opacity curve, the rendered artwork for
 * light and dark trays with an optional tint and fade, the artwork's contrast on bars of any
 * colour, how the shown icon follows the settings portal's colour scheme, and when an item of this
 * process counts as registered with a StatusNotifierItem host. strongest and legiblePixels measure
 * rendered images. SettingsPortal stands on a private session bus and answers Read and emits
 * SettingChanged, so the item can be driven through scheme changes. Each D-Bus test opens named
 * connections and disconnects them by name once the objects using them are gone.
 */
#include "Velmora/shell/TrayStatusItem.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QTest>

#include <algorithm>
#include <cmath>

#include "tests/Velmora/support/PrivateSessionBus.h"

namespace velmora {
namespace {

TEST(TrayStatusItemTest, PulseOpacitySwingsFromOneToPointThreeAndBack) {
    struct Row {
        qint64 ms;
        double opacity;
    };
    // The rows trace one period of 1700 ms: 1.0 at 0, the low of 0.3 at 850 and 1.0 again at 1700.
    // The quarter points at 425 and 1275 give 0.65, midway between 1.0 and 0.3. 2550 ms is one and
    // a half periods, so it gives the low again.
    const Row rows[] = {{0, 1.0},    {425, 0.65}, {850, 0.3}, {1275, 0.65},
                        {1700, 1.0}, {2550, 0.3}, {3400, 1.0}};
    for (const Row& row : rows) {
        EXPECT_NEAR(TrayStatusItem::pulseOpacity(row.ms), row.opacity, 1e-9) << row.ms << " ms";
    }
    // 200 ms falls before the 425 ms quarter point, so the value is still above that point's 0.65.
    EXPECT_GT(TrayStatusItem::pulseOpacity(200), 0.65) << "eased: slow at the start";
}

// The most opaque pixel of an icon.
QRgb strongest(const QImage& image) {
    // Starting from 0, which has alpha 0, an image with no opaque pixel returns 0. The strict
    // comparison keeps the first pixel of the highest alpha in row order.
    QRgb best = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) > qAlpha(best)) {
                best = p;
            }
        }
    }
    return best;
}

TEST(TrayStatusItemTest, OurArtworkInBothVariantsTintedAndFaded) {
    for (const char* name : {"MenuBarIcon", "MenuBarIconLoop"}) {
        const QImage forLight =
            TrayStatusItem::render(QString::fromLatin1(name), false, std::nullopt, 1.0, 22);
        const QImage forDark =
            TrayStatusItem::render(QString::fromLatin1(name), true, std::nullopt, 1.0, 22);
        ASSERT_FALSE(forLight.isNull()) << name;
        ASSERT_FALSE(forDark.isNull()) << name;
        // The strongest pixel must be fully opaque, so fading and tinting below start from full
        // alpha.
        EXPECT_EQ(qAlpha(strongest(forLight)), 255) << name;
        EXPECT_LT(qGray(strongest(forLight)), 64) << name << ": dark on a light tray";
        EXPECT_GT(qGray(strongest(forDark)), 192) << name << ": light on a dark tray";
    }
    // The two names must render to different artwork, not both to one fallback.
    EXPECT_NE(
        TrayStatusItem::render(QStringLiteral("MenuBarIcon"), false, std::nullopt, 1.0, 22),
        TrayStatusItem::render(QStringLiteral("MenuBarIconLoop"), false, std::nullopt, 1.0, 22));

    // 107/255 as a float turns back into 107 when read as an 8-bit channel, so the tinted pixel is
    // expected to be exactly red 255, green 107.
    const QColor coral = QColor::fromRgbF(1.0F, 107.0F / 255, 107.0F / 255, 1.0F);
    const QRgb tinted =
        strongest(TrayStatusItem::render(QStringLiteral("MenuBarIcon"), false, coral, 1.0, 22));
    EXPECT_EQ(qRed(tinted), 255);
    EXPECT_EQ(qGreen(tinted), 107);
    const QRgb faded = strongest(
        TrayStatusItem::render(QStringLiteral("MenuBarIcon"), false, std::nullopt, 0.3, 22));
    // An opacity of 0.3 on an alpha of 255 gives 76.5, hence 77 with a margin of 2 for rounding.
    EXPECT_NEAR(qAlpha(faded), 77, 2);
    // An unknown artwork name yields a null image rather than a blank one.
    EXPECT_TRUE(
        TrayStatusItem::render(QStringLiteral("Nothing"), false, std::nullopt, 1.0, 22).isNull());
}

// WCAG's relative luminance of an opaque colour.
double luminance(QRgb c) {
    const auto channel = [](int v) {
        // sRGB linearisation: below the 0.03928 threshold the scale is linear, above it a power
        // curve, so white (255) maps to 1.0 and black to 0.
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

// How many of the icon's pixels, laid over a bar of `bar`, stand out from it by a contrast of
// 3:1 or more.
int legiblePixels(const QImage& icon, QColor bar) {
    // The icon is drawn over an opaque image filled with the bar colour, so partly transparent
    // pixels are blended before their luminance is measured.
    QImage onBar(icon.size(), QImage::Format_RGB32);
    onBar.fill(bar);
    QPainter(&onBar).drawImage(0, 0, icon);
    const double background = luminance(bar.rgb());
    int count = 0;
    for (int y = 0; y < onBar.height(); ++y) {
        for (int x = 0; x < onBar.width(); ++x) {
            const double l = luminance(onBar.pixel(x, y));
            // Contrast ratio (lighter + 0.05) / (darker + 0.05): white on black gives 21, and a
            // pixel left the bar's own colour gives 1, so uncovered pixels never count.
            const double ratio =
                (std::max(l, background) + 0.05) / (std::min(l, background) + 0.05);
            count += ratio >= 3.0 ? 1 : 0;
        }
    }
    return count;
}

// A bar's colour need not follow the desktop's colour scheme (XFCE's default bar is #353535,
// tint2's black, on light desktops too): both variants, plain and tinted, stay legible on every
// kind of bar.
TEST(TrayStatusItemTest, LegibleOnDarkAndLightBarsWhateverTheScheme) {
    const QColor coral = QColor::fromRgbF(1.0F, 107.0F / 255, 107.0F / 255, 1.0F);
    // 2 names × 2 schemes × 2 tints × 5 bars make 40 cases, each needing at least 60 legible
    // pixels of the 22 × 22 icon.
    for (const char* name : {"MenuBarIcon", "MenuBarIconLoop"}) {
        for (const bool darkScheme : {false, true}) {
            for (const std::optional<QColor> tint :
                 {std::optional<QColor>(), std::optional(coral)}) {
                const QImage icon =
                    TrayStatusItem::render(QString::fromLatin1(name), darkScheme, tint, 1.0, 22);
                for (const char* bar : {"#000000", "#1f1f1f", "#353535", "#f0f0f0", "#ffffff"}) {
                    // The camera's body alone covers some 130 of the 484 pixels.
                    EXPECT_GE(legiblePixels(icon, QColor(QString::fromLatin1(bar))), 60)
                        << name << (darkScheme ? ", dark" : ", light") << " scheme"
                        << (tint ? ", coral" : "") << ", on a bar of " << bar;
                }
            }
        }
    }
}

// The settings portal's "color-scheme" (1: prefer dark, 2: prefer light), read and announced.
class SettingsPortal final : public QDBusVirtualObject {
public:
    // The value each Read returns; announce changes it, so a later Read matches the last signal.
    quint32 colorScheme = 0;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // Only Read is handled, and every Read gets colorScheme whatever its arguments; other
        // members return false as not handled.
        if (message.member() != QLatin1String("Read")) {
            return false;
        }
        // Read wraps the value in a second variant.
        connection.send(message.createReply(
            QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(colorScheme))))));
        return true;
    }
    void announce(QDBusConnection& bus, quint32 value) {
        // The value is stored before the signal goes out, so a Read that the signal prompts
        // already sees it.
        colorScheme = value;
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
               << QVariant::fromValue(QDBusVariant(value));
        ASSERT_TRUE(bus.send(signal));
    }
};

QImage shown(const TrayStatusItem& item) {
    // The displayed icon is taken back as a 22 px image in ARGB32 premultiplied, so it can be set
    // against a fresh render.
    return item.icon().pixmap(22, 22).toImage().convertToFormat(
        QImage::Format_ARGB32_Premultiplied);
}

bool showsVariantForDarkTray(const TrayStatusItem& item, bool dark) {
    // True when the item shows the untinted, fully opaque artwork of its current name drawn for a
    // dark or light tray.
    return shown(item) == TrayStatusItem::render(item.iconName(), dark, std::nullopt, 1.0, 22);
}

// The icon follows the desktop's colour scheme as the panel does, the portal's wish over the
// application palette, and is drawn again whenever the scheme changes.
TEST(TrayStatusItemTest, TheArtworkFollowsTheDesktopsColourSchemeAndItsChanges) {
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.started());
    auto portalBus = QDBusConnection::connectToBus(bus.address(), QStringLiteral("portal"));
    SettingsPortal portal;
    // The portal prefers dark before the item exists, so the item's first read has to find dark.
    portal.colorScheme = 1;
    ASSERT_TRUE(portalBus.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                &portal));
    ASSERT_TRUE(portalBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    {
        // The item lives in its own scope, so it is destroyed before the connections are closed by
        // name below.
        TrayStatusItem item(QDBusConnection::connectToBus(bus.address(), QStringLiteral("tray")));
        item.setIcon(QStringLiteral("MenuBarIcon"));
        // qWaitFor keeps processing events for up to 5 s, since the portal's reply and signals
        // arrive asynchronously.
        EXPECT_TRUE(QTest::qWaitFor([&] { return showsVariantForDarkTray(item, true); }, 5000))
            << "a dark desktop under a light application palette";
        portal.announce(portalBus, 2);
        EXPECT_TRUE(QTest::qWaitFor([&] { return showsVariantForDarkTray(item, false); }, 5000))
            << "drawn again for a light desktop";
        portal.announce(portalBus, 1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return showsVariantForDarkTray(item, true); }, 5000));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("tray"));
    QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
}

// The log names the StatusNotifierItem protocol only when this process has put such an item on
// the bus: a watcher there (XFCE's bar has one beside its XEmbed tray) says nothing of it, and
// neither does another program's item.
TEST(TrayStatusItemTest, OnlyAnItemOfThisProcessCountsAsShownThroughAStatusNotifierHost) {
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.started());
    auto ours = QDBusConnection::connectToBus(bus.address(), QStringLiteral("ours"));
    auto watcher = QDBusConnection::connectToBus(bus.address(), QStringLiteral("watcher"));
    ASSERT_TRUE(watcher.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    EXPECT_FALSE(TrayStatusItem::registeredStatusNotifierItem(ours)) << "a watcher alone";
    // A StatusNotifierItem name carrying another pid (this pid + 1) belongs to another program.
    ASSERT_TRUE(watcher.registerService(QStringLiteral("org.kde.StatusNotifierItem-%1-1")
                                            .arg(QCoreApplication::applicationPid() + 1)));
    EXPECT_FALSE(TrayStatusItem::registeredStatusNotifierItem(ours)) << "another program's item";
    auto item = QDBusConnection::connectToBus(bus.address(), QStringLiteral("item"));
    // The name is owned by a connection other than the one passed in, yet it counts: the pid in
    // the name decides, not which of this process's connections owns it.
    ASSERT_TRUE(item.registerService(
        QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid())));
    EXPECT_TRUE(TrayStatusItem::registeredStatusNotifierItem(ours));
    for (const char* name : {"ours", "watcher", "item"}) {
        QDBusConnection::disconnectFromBus(QString::fromLatin1(name));
    }
}

}  // namespace
}  // namespace velmora
