// Scenes of the screenshot program: the toasts and the tray icon, on bars and with the panel under
// it.

#include <QDir>
#include <QPainter>
#include <QSvgRenderer>

#include <utility>

#include "Velmora/shell/MenuController.h"
#include "Velmora/shell/TrayStatusItem.h"
#include "tests/Velmora/support/FakeShell.h"
#include "tools/screenshots/Screenshots.h"

namespace velmora::test {
namespace {

TEST_F(Screenshots, Toasts) {
    const std::pair<ToastEvent, const char*> events[] = {
        {ToastEvent::Looping, "looping"},
        {ToastEvent::Live, "live"},
        {ToastEvent::DeferredLive, "deferred-live"},
        {ToastEvent::Warming, "warming"},
        {ToastEvent::FxFrozen, "fx-frozen"},
        {ToastEvent::FxOn, "fx-on"},
        {ToastEvent::FxUnfrozen, "fx-unfrozen"}};
    QQuickItem* toast = loadUrl(QString::fromLatin1(kToastViewUrl));
    for (const auto& [appearance, suffix] : kAppearances) {
        palette()->setAppearance(appearance);
        for (const auto& [event, name] : events) {
            toast->setProperty("event", static_cast<int>(event));
            shoot(toast,
                  QStringLiteral("toast-%1%2").arg(QLatin1String(name), QLatin1String(suffix)));
        }
    }
}

// The tray icon on a light and on a dark bar with the panel open under it: plain while live,
// the loop image while looping, and the coral pulse while recording (at its brightest and its
// faintest). The icon's image, tint and pulse are the ones the menu controller chooses for the
// model's state; its variant follows the appearance, as the program's does.
TEST_F(Screenshots, TrayIconAndPanel) {
    auto statusOwned = std::make_unique<FakeStatusItem>();
    FakeStatusItem* status = statusOwned.get();
    MenuController::Parts parts;
    parts.statusItem = std::move(statusOwned);
    parts.panel = std::make_unique<FakePanel>();
    const auto controller = MenuController::create(*state, main, std::move(parts));
    const auto saved = saveClips(3);
    startWithDaemon();
    QQuickItem* panel = loadUrl(QString::fromLatin1(kPanelRootUrl));

    constexpr int kBar = 28;
    constexpr int kIcon = 22;
    constexpr int kGap = 6;  // between the bar and the panel
    constexpr int kMargin = 16;
    const std::pair<const char*, QColor> bars[] = {{"light-bar", QColor(0xF2, 0xF2, 0xF2)},
                                                   {"dark-bar", QColor(0x1C, 0x1C, 0x1E)}};
    auto shootTray = [&](const QString& name, qint64 pulseAt = 0) {
        for (const auto& [appearance, suffix] : kAppearances) {
            palette()->setAppearance(appearance);
            settle();
            window_->resize(qRound(panel->implicitWidth()), qRound(panel->implicitHeight()));
            panel->setSize(window_->size());
            settle();
            waitForImages(panel);
            finishAnimations();
            const QImage panelPicture = grabWithAlpha(window_.get());
            const double opacity = status->pulsing ? TrayStatusItem::pulseOpacity(pulseAt) : 1.0;
            const QImage icon = TrayStatusItem::render(status->name, palette()->dark(),
                                                       status->tint, opacity, kIcon);
            for (const auto& [bar, colour] : bars) {
                QImage scene(panelPicture.width() + 2 * kMargin,
                             kBar + kGap + panelPicture.height() + kMargin,
                             QImage::Format_ARGB32_Premultiplied);
                scene.fill(Qt::transparent);
                QPainter painter(&scene);
                painter.drawImage(kMargin, kBar + kGap, panelPicture);
                painter.end();
                // The desktop, then its bar across the top with the icon above the panel's end.
                QImage picture = onDesktop(scene, 0);
                painter.begin(&picture);
                painter.fillRect(0, 0, picture.width(), kBar, colour);
                painter.drawImage(picture.width() - kMargin - 2 * kIcon, (kBar - kIcon) / 2, icon);
                painter.end();
                save(picture, QStringLiteral("tray-%1-%2%3")
                                  .arg(name, QLatin1String(bar), QLatin1String(suffix)));
            }
        }
    };

    state->panel().setRoute(MenuRoute::Home);
    ASSERT_EQ(status->name, QStringLiteral("MenuBarIcon"));
    shootTray(QStringLiteral("live"));
    state->cameraSwitch().activateLoop(saved.back());
    settleAll();
    ASSERT_EQ(status->name, QStringLiteral("MenuBarIconLoop"));
    shootTray(QStringLiteral("loop"));
    state->cameraSwitch().goLive();
    settleAll();

    state->panel().setRoute(MenuRoute::Record);
    feedCamera();
    state->recording().arm();
    const auto picture = cameraPicture();
    for (int i = 0; i < 45; ++i) {
        const auto session = sourceCameras->session();
        ASSERT_TRUE(session && session->pushFrame(platform::ImageView::of(*picture)));
        clock->advance(std::chrono::nanoseconds(1'000'000'000 / 30));
        settleAll();
    }
    ASSERT_TRUE(status->pulsing);
    shootTray(QStringLiteral("recording"), 0);
    shootTray(QStringLiteral("recording-faint"), 850);
    state->recording().stop();
    settleAll();
}

// The tray icon as bars show it: both images, in the variant for each colour scheme and in the
// recording coral, on dark bars (XFCE's, tint2's black) and light ones, three times enlarged;
// beside them the program's own icon on dark and light ground.
TEST_F(Screenshots, TrayIconOnBars) {
    constexpr int kIcon = 22;
    constexpr int kZoom = 3;
    const QColor bars[] = {QColor("#000000"), QColor("#353535"), QColor("#dcdcdc"),
                           QColor("#ffffff")};
    const QColor coral = QColor::fromRgbF(1.0F, 107.0F / 255, 107.0F / 255, 1.0F);
    struct Look {
        const char* name;
        bool darkScheme;
        std::optional<QColor> tint;
    };
    const Look looks[] = {{"MenuBarIcon", false, std::nullopt},
                          {"MenuBarIcon", true, std::nullopt},
                          {"MenuBarIconLoop", false, std::nullopt},
                          {"MenuBarIconLoop", true, std::nullopt},
                          {"MenuBarIcon", false, coral}};
    const int cell = (kIcon + 8) * kZoom;
    const int barsWidth = cell * int(std::size(looks));
    QImage picture(barsWidth + 2 * 144, cell * int(std::size(bars)), QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    for (std::size_t row = 0; row < std::size(bars); ++row) {
        painter.fillRect(0, int(row) * cell, barsWidth, cell, bars[row]);
        for (std::size_t column = 0; column < std::size(looks); ++column) {
            const Look& look = looks[column];
            const QImage icon = TrayStatusItem::render(QString::fromLatin1(look.name),
                                                       look.darkScheme, look.tint, 1.0, kIcon);
            painter.drawImage(QPoint(int(column) * cell + 4 * kZoom, int(row) * cell + 4 * kZoom),
                              icon.scaled(icon.size() * kZoom));
        }
    }
    QSvgRenderer programIcon(QStringLiteral(":/velmora/icons/com.qelvarn.velmora.svg"));
    ASSERT_TRUE(programIcon.isValid());
    const int half = picture.height() / 2;
    painter.fillRect(barsWidth, 0, 288, half, QColor("#202020"));
    painter.fillRect(barsWidth, half, 288, picture.height() - half, QColor("#f4f4f4"));
    for (const int top : {0, half}) {
        programIcon.render(&painter, QRectF(barsWidth + 8, top + 8, 128, 128));
        programIcon.render(&painter, QRectF(barsWidth + 152, top + 48, 48, 48));
        programIcon.render(&painter, QRectF(barsWidth + 216, top + 60, 24, 24));
    }
    painter.end();
    const QString path = QDir(folder()).filePath(QStringLiteral("tray-icon-on-bars.png"));
    ASSERT_TRUE(picture.save(path));
    std::printf("%s\n", qPrintable(path));
}

}  // namespace
}  // namespace velmora::test
