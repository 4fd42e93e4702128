// Writes PNG pictures of the panel on each route, the mode chips, the toasts and the component
// kit, in the light and the dark appearance, for reviewers to look at:
//   VELMORA_SCREENSHOTS_DIR=OUTDIR velmora-screenshots   (scripts/screenshots.sh OUTDIR)
// Each scene is drawn offscreen on the software scene graph by the QML test harness, against the
// real model over memory stores and fake services, so the pictures depend neither on the desktop
// nor on a running camera; a QML warning fails the scene. Animations run on a driver of the
// scenes' own and are finished before each picture is taken; each picture shows the window with
// its transparency over a neutral desktop of its appearance. The program runs from a bundle with
// the build's Info.json (see tools/CMakeLists.txt). A screen adds its scenes here.

#include <QDir>
#include <QPainter>

#include <QSvgRenderer>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "Velmora/core/pictures/FrameSink.h"
#include "Velmora/extension/Uninstaller.h"
#include "Velmora/shell/MenuController.h"
#include "Velmora/shell/TrayStatusItem.h"
#include "Velmora/ui/OnboardingModel.h"
#include "Velmora/ui/PreviewSettings.h"
#include "Velmora/ui/UninstallerModel.h"
#include "Velmora/ui/clips/ForcePressArea.h"
#include "VelmoraShared/AppGroup.h"
#include "VelmoraShared/ExtHeartbeat.h"
#include "platform/media/MovieWriter.h"
#include "tests/Velmora/qml/QmlHarness.h"
#include "tests/Velmora/support/FakeShell.h"
#include "tests/Velmora/support/FeedServer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/media/TestClip.h"

namespace velmora::test {
namespace {

const char* kChips = R"(
Rectangle {
    color: Colors.panelBackground
    implicitWidth: column.implicitWidth + 32
    implicitHeight: column.implicitHeight + 32
    Column {
        id: column
        anchors.centerIn: parent
        spacing: 10
        StatusChip { style: Styles.mode(0) }
        StatusChip { style: Styles.mode(1) }
        StatusChip { style: Styles.mode(2) }
        StatusChip { style: Styles.mode(2); pulsing: true }
    }
}
)";

const char* kKit = R"(
Rectangle {
    color: Colors.panelBackground
    implicitWidth: 400
    implicitHeight: column.implicitHeight + 16
    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        spacing: 12
        NavHeader { Layout.fillWidth: true; title: "Settings" }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            spacing: 12
            SectionLabel { text: "Live effects" }
            SectionLabel { text: "Shortcuts"; icon: "timer" }
            Hint {
                Layout.fillWidth: true
                text: "A small explanatory text that wraps to the width it is given, over two lines or more."
            }
            SettingsSection {
                Layout.fillWidth: true
                title: "General"
                icon: "repeat"
                SettingsRow {
                    Layout.fillWidth: true
                    title: "Mirror preview"
                    Keycap { keys: ["Ctrl", "Alt", "L"] }
                }
                Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Colors.alpha(Colors.border, 0.7) }
                SettingsRow {
                    Layout.fillWidth: true
                    title: "Go live"
                    subtitle: "Switches back to your camera when the loop ends"
                    Keycap { keys: ["Space"] }
                }
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 40
                radius: 8
                color: Colors.coral
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    Text { text: "On accent"; color: "white"; font.pixelSize: 13; anchors.verticalCenter: parent.verticalCenter }
                    Keycap { keys: Hotkeys.keycapKeysOf("\u2303\u2325R"); tone: Keycap.Tone.OnAccent }
                }
            }
            PrimaryButton { text: "Go live"; prominent: true }
            PrimaryButton { text: "Record a clip"; prominent: false }
            SecondaryButton { text: "Cancel"; tint: Colors.textSecondary; textTint: Colors.textPrimary }
            DestructiveButton { text: "Remove" }
        }
    }
}
)";

// Clip rows in each state; `thumb` is a picture file's URL.
const char* kClipRows = R"(
Rectangle {
    color: Colors.panelBackground
    implicitWidth: 400
    implicitHeight: column.implicitHeight + 16
    Column {
        id: column
        x: 8
        y: 8
        width: 384
        spacing: 4
        ClipRow { width: parent.width; displayName: "Desk take"; durationText: "0:06"
                  pixelSize: Qt.size(1280, 720); loopStyleName: "pingpong"; thumbnailSource: thumb
                  canPin: true; canRename: true; canDelete: true; canRestyle: true }
        ClipRow { width: parent.width; displayName: "Nodding along"; durationText: "0:04"
                  pixelSize: Qt.size(1280, 720); loopStyleName: "smooth"; thumbnailSource: thumb
                  isNew: true; isActive: true; isPinned: true
                  canPin: true; canRename: true; canDelete: true; canRestyle: true }
        ClipRow { width: parent.width; displayName: "Imported clip"; durationText: "0:09"
                  pixelSize: Qt.size(1920, 1080); loopStyleName: "freeze"; thumbnailSource: thumb
                  isProcessing: true; processingLabel: "Smoothing the loop…"
                  canPin: true; canRename: true; canDelete: true; canRestyle: true }
        ClipRow { id: renaming; width: parent.width; displayName: "Dec 14, 2026 at 18:01"
                  durationText: "0:05"; pixelSize: Qt.size(1280, 720); thumbnailSource: thumb
                  canPin: true; canRename: true; canDelete: true
                  Component.onCompleted: renaming.startRename() }
        ClipRow { width: parent.width; displayName: "<b>x</b><img src=\"http://127.0.0.1:1/x\">"
                  durationText: "0:03"; pixelSize: Qt.size(640, 480); thumbnailSource: thumb }
    }
}
)";

// The LiveFX chip row with an effect on, and with a camera engine too old for effects.
const char* kFxChips = R"(
Rectangle {
    color: Colors.panelBackground
    implicitWidth: 340
    implicitHeight: column.implicitHeight + 24
    Column {
        id: column
        x: 12
        y: 12
        width: 316
        spacing: 16
        LiveFXChipRow {
            width: parent.width
            fx: QtObject {
                property int effect: 2
                property bool supported: true
                function setEffect(chosen) { effect = chosen }
            }
        }
        LiveFXChipRow {
            width: parent.width
            fx: QtObject {
                property int effect: 1
                property bool supported: false
                function setEffect(chosen) {}
            }
        }
    }
}
)";

// A picture standing in for a clip's first frame: someone before a two-tone wall, in one of a
// few colourings.
QImage clipPicture(int variant, QSize size) {
    static const QColor walls[][2] = {
        {QColor(0x3A, 0x4E, 0x6B), QColor(0xC9, 0x8B, 0x5E)},
        {QColor(0x2F, 0x5D, 0x50), QColor(0xB8, 0xC4, 0x7A)},
        {QColor(0x5B, 0x3A, 0x6B), QColor(0xE0, 0x9F, 0x8A)},
        {QColor(0x27, 0x3B, 0x4A), QColor(0x7F, 0xA8, 0xC9)},
    };
    const auto& wall = walls[variant % std::size(walls)];
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, wall[0]);
    gradient.setColorAt(1, wall[1]);
    painter.fillRect(image.rect(), gradient);
    const double unit = size.height() / 90.0;
    const QPointF centre(size.width() / 2.0 + (variant % 3 - 1) * 12 * unit, 52 * unit);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x2B, 0x2D, 0x36));
    painter.drawEllipse(centre + QPointF(0, 44 * unit), 40 * unit, 24 * unit);
    painter.setBrush(QColor(0xF2, 0xD6, 0xB8));
    painter.drawEllipse(centre, 22 * unit, 26 * unit);
    painter.end();
    return image;
}

// A picture file standing in for a clip's thumbnail, as a URL.
QString thumbnailFile() {
    const QString path = QString::fromStdString((test::sandbox() / "thumbnail.png").string());
    clipPicture(0, QSize(160, 90)).save(path);
    return QUrl::fromLocalFile(path).toString();
}

// The clips' thumbnails where the thumbnail provider keeps them, so that rows and tiles show
// pictures as they do once a launch has made them.
void writeThumbnails(const std::vector<ClipMetadata>& clips) {
    int variant = 0;
    for (const ClipMetadata& clip : clips) {
        const auto file = ThumbnailProvider::thumbnailURL(clip.id);
        ASSERT_TRUE(file.has_value()) << clip.id;
        std::filesystem::create_directories(file->parent_path());
        ASSERT_TRUE(clipPicture(variant++, QSize(320, 180))
                        .save(QString::fromStdString(file->string()), "JPG", 80))
            << file->string();
    }
}

// A picture as a camera frame (BGRA).
std::shared_ptr<platform::PixelBuffer> pixelsOf(const QImage& image) {
    const QImage bgra = image.convertToFormat(QImage::Format_ARGB32);
    auto frame = platform::PixelBuffer::create(bgra.width(), bgra.height(), 0xFF000000u);
    for (int y = 0; y < bgra.height(); ++y) {
        std::memcpy(frame->row(y), bgra.constScanLine(y), std::size_t(bgra.width()) * 4);
    }
    return frame;
}

// A short movie of a clip picture, as a recording leaves one.
bool writeClipMovie(const std::filesystem::path& path, int variant) {
    std::string error;
    std::filesystem::create_directories(path.parent_path());
    auto writer = platform::MovieWriter::open(path, 640, 360, &error);
    if (!writer) {
        return false;
    }
    const auto frame = pixelsOf(clipPicture(variant, QSize(640, 360)));
    for (int i = 0; i < 10; ++i) {
        if (!writer->append(platform::ImageView::of(*frame))) {
            return false;
        }
    }
    return writer->finish();
}

std::shared_ptr<platform::PixelBuffer> cameraPicture();

// A sink that shows nothing.
class IgnoringSink final : public FrameSink {
public:
    void present(std::shared_ptr<const platform::PixelBuffer> /*frame*/) override {}
};

class Screenshots : public QmlTest {
protected:
    const std::shared_ptr<FrameSink> cameraKeeper_ = std::make_shared<IgnoringSink>();

    void SetUp() override {
        QmlTest::SetUp();
        folder_ = qEnvironmentVariable("VELMORA_SCREENSHOTS_DIR");
        ASSERT_FALSE(folder_.isEmpty()) << "VELMORA_SCREENSHOTS_DIR names no folder";
        ASSERT_TRUE(QDir().mkpath(folder_)) << "cannot create " << folder_.toStdString();
        // Animations move only when a scene lets them: every picture shows them finished.
        animations_.install();
        // The scenes hand the camera its pictures before their screens exist: a sink that keeps
        // the pictures coming leaves the newest for the previews shown later, as a camera that
        // keeps sending would.
        state->cameraSource().attachSink(cameraKeeper_);
    }

    void TearDown() override {
        animations_.uninstall();
        QmlTest::TearDown();
    }

    // Each appearance in turn, with the suffix of its pictures.
    static constexpr struct {
        Palette::Appearance appearance;
        const char* suffix;
    } kAppearances[] = {{Palette::Appearance::Light, "-light"},
                        {Palette::Appearance::Dark, "-dark"}};

    // Sizes the window to the item's natural size (or to `size`) and writes it as
    // OUTDIR/name.png.
    void shoot(QQuickItem* item, const QString& name, QSize size = {}) {
        ASSERT_NE(item, nullptr) << name.toStdString();
        window_->setColor(Qt::transparent);
        settle();
        window_->resize(size.isValid()
                            ? size
                            : QSize(qRound(item->implicitWidth()), qRound(item->implicitHeight())));
        item->setSize(window_->size());
        settle();
        waitForImages(item);
        finishAnimations();
        save(onDesktop(grabWithAlpha(window_.get())), name);
    }

    // Writes `picture` as OUTDIR/name.png.
    void save(const QImage& picture, const QString& name) {
        const QString path = QDir(folder_).filePath(name + QStringLiteral(".png"));
        ASSERT_TRUE(picture.save(path)) << "cannot write " << path.toStdString();
        std::printf("%s\n", qPrintable(path));
    }

    [[nodiscard]] const QString& folder() const { return folder_; }

    // Lets the animations run for `ms` of their time, a frame at a time, laying out and drawing
    // between frames (what one animation changes may start another).
    void animate(int ms) {
        constexpr int kFrame = 50;
        for (int at = 0; at < ms; at += kFrame) {
            animations_.advanceBy(kFrame);
            QCoreApplication::processEvents();
            if (at % 500 == 0) {
                settle();
            }
        }
        settle();
    }

    // Colour changes, fades and moves at their end; endless ones (pulses, spinners) a while on.
    void finishAnimations() { animate(1500); }

    // The window as drawn now, with its transparency: the offscreen platform's window pictures
    // have no alpha channel, so a rounded corner would come out in the window's colour. The
    // window is drawn over black and over white; where they differ, it lets the ground through.
    static QImage grabWithAlpha(QQuickWindow* window) {
        const QColor colour = window->color();
        auto over = [window](Qt::GlobalColor ground) {
            window->setColor(ground);
            return window->grabWindow().convertToFormat(QImage::Format_RGB32);
        };
        QImage onBlack = over(Qt::black);
        QImage onWhite = over(Qt::white);
        // A video may show its next frame between two pictures: take a pair it did not change.
        for (int i = 0; i < 5 && over(Qt::black) != onBlack; ++i) {
            onBlack = over(Qt::black);
            onWhite = over(Qt::white);
        }
        window->setColor(colour);
        QImage picture(onBlack.size(), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < picture.height(); ++y) {
            const auto* black = reinterpret_cast<const QRgb*>(onBlack.constScanLine(y));
            const auto* white = reinterpret_cast<const QRgb*>(onWhite.constScanLine(y));
            auto* out = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x) {
                // Over black a pixel is its premultiplied colour; over white that plus the
                // ground's share, 255 - alpha, in every channel.
                const int through = (qRed(white[x]) - qRed(black[x]) + qGreen(white[x]) -
                                     qGreen(black[x]) + qBlue(white[x]) - qBlue(black[x])) /
                                    3;
                const int alpha = std::clamp(255 - through, 0, 255);
                out[x] = qRgba(std::min(qRed(black[x]), alpha), std::min(qGreen(black[x]), alpha),
                               std::min(qBlue(black[x]), alpha), alpha);
            }
        }
        picture.setDevicePixelRatio(onBlack.devicePixelRatio());
        return picture;
    }

    // A neutral desktop of the current appearance, a margin wide around `picture`, with the
    // picture over it: what a user sees of a window with rounded corners and see-through parts.
    QImage onDesktop(const QImage& picture, int margin = 16) {
        const bool dark = palette()->dark();
        QImage desktop(picture.size() + QSize(2 * margin, 2 * margin), QImage::Format_RGB32);
        QPainter painter(&desktop);
        QLinearGradient wallpaper(0, 0, desktop.width(), desktop.height());
        wallpaper.setColorAt(0, dark ? QColor(0x3A, 0x3D, 0x43) : QColor(0xD8, 0xDB, 0xE0));
        wallpaper.setColorAt(1, dark ? QColor(0x26, 0x28, 0x2C) : QColor(0xB4, 0xBA, 0xC2));
        painter.fillRect(desktop.rect(), wallpaper);
        painter.drawImage(margin, margin, picture);
        painter.end();
        return desktop;
    }

    ManualAnimationDriver animations_;

    QQuickItem* loadOnboardingScreen() {
        return load(
            QStringLiteral("Rectangle { color: Colors.panelBackground; implicitWidth: 400; "
                           "implicitHeight: 620; OnboardingScreen { anchors.fill: parent } }"));
    }

    // Writes the setup guide's screen as "onboarding-<name><suffix>" once its card settled.
    void shootOnboarding(QQuickItem* screen, const char* name, const char* suffix) {
        settle();
        shoot(screen,
              QStringLiteral("onboarding-%1%2").arg(QLatin1String(name), QLatin1String(suffix)));
    }

    // The settings screen on the panel's background, as the panel shows it.
    QQuickItem* loadSettingsScreen() {
        return load(QStringLiteral(
            "Rectangle { color: Colors.panelBackground; implicitWidth: 400; implicitHeight: 620\n"
            "    SettingsScreen { objectName: \"settingsScreen\"; anchors.fill: parent } }"));
    }

    // The whole settings page, top to bottom, in one picture.
    void shootSettingsPage(QQuickItem* screen, const QString& name) {
        auto* page = child(screen, "settingsPage");
        ASSERT_NE(page, nullptr);
        shoot(screen, name, QSize(400, qRound(page->property("contentHeight").toDouble())));
    }

    // Waits (two seconds at most) until no picture under `item` is still loading: thumbnails
    // are asked for from the image provider's thread and answered on the model's main queue.
    void waitForImages(QQuickItem* item) {
        constexpr int kLoading = 2;  // Image.Loading
        auto loading = [&] {
            std::function<bool(QQuickItem*)> any = [&](QQuickItem* at) {
                if (at->inherits("QQuickImageBase") && at->property("status").toInt() == kLoading) {
                    return true;
                }
                const auto children = at->childItems();
                return std::ranges::any_of(children, any);
            };
            return any(item);
        };
        for (int i = 0; i < 200 && loading(); ++i) {
            QTest::qWait(10);
            settle();  // the provider answers on the model's main queue
        }
    }

    // The clips' thumbnails come from their files (see writeThumbnails).
    std::shared_ptr<ThumbnailProvider> makeThumbnails() override {
        return std::make_shared<ThumbnailProvider>(main);
    }

    // A picture of `item` in each appearance, named name-light and name-dark.
    void shootBoth(QQuickItem* item, const QString& name, QSize size = {}) {
        for (const auto& [appearance, suffix] : kAppearances) {
            palette()->setAppearance(appearance);
            shoot(item, name + QLatin1String(suffix), size);
        }
    }

    // `count` clips in the store with their thumbnails, "Desk take 1" the oldest.
    std::vector<ClipMetadata> saveClips(int count) {
        std::vector<ClipMetadata> saved;
        for (int i = 1; i <= count; ++i) {
            ClipMetadata clip =
                uitest::clipRecord("CLIP-" + std::to_string(i), 1'700'000'000 + i * 60);
            clip.name = "Desk take " + std::to_string(i);
            clips->save(clip);
            saved.push_back(clip);
        }
        writeThumbnails(saved);
        return saved;
    }

    // The model started as the program starts it, with the camera daemon of build `build`
    // installed and running, the panel open and the camera's picture clean.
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
        feedCamera();
    }

    // Camera frames until the model calls the picture clean.
    void feedCamera() {
        const auto picture = cameraPicture();
        for (int i = 0; i < 12 && !state->cameraSource().feedIsClean(); ++i) {
            const auto session = sourceCameras->session();
            ASSERT_TRUE(session && session->pushFrame(platform::ImageView::of(*picture)));
            settleAll();
        }
        ASSERT_TRUE(state->cameraSource().feedIsClean());
    }

    // Frames of the virtual camera, as viewers get them, until the mirror shows them.
    void feedViewers(int variant) {
        const auto picture = pixelsOf(clipPicture(variant, QSize(640, 360)));
        for (int i = 0; i < 3 || (i < 12 && !state->viewerMirror().isReceiving()); ++i) {
            if (const auto session = mirrorCameras->session()) {
                (void)session->pushFrame(platform::ImageView::of(*picture));
            }
            settleAll();
        }
        ASSERT_TRUE(state->viewerMirror().isReceiving());
    }

    // The daemon's answer to the latest activation request.
    void answerActivation(std::vector<FakeSystemExtensionService::Step> steps) {
        const auto request = service->last(SystemExtensionRequestKind::activation);
        ASSERT_TRUE(request.has_value());
        service->play(request->id, std::move(steps));
        for (int i = 0; i < 3; ++i) {
            hub->installer().requestQueue().sync([] {});
            background.sync([] {});
            settleAll();
        }
    }

    // The daemon's answer to a status poll: `copy` is what the system has installed.
    void answerPoll(const SystemExtensionProperties& copy) {
        hub->installer().refreshStatus();
        const auto poll = service->last(SystemExtensionRequestKind::properties);
        ASSERT_TRUE(poll.has_value());
        service->play(poll->id, {FakeSystemExtensionService::Properties{{copy}},
                                 FakeSystemExtensionService::Finish{}});
        hub->installer().requestQueue().sync([] {});
        settleAll();
    }

private:
    QString folder_;
};

TEST_F(Screenshots, PanelOnEachRoute) {
    const std::pair<MenuRoute, const char*> routes[] = {
        {MenuRoute::Home, "home"},         {MenuRoute::Record, "record"},
        {MenuRoute::Studio, "studio"},     {MenuRoute::Library, "library"},
        {MenuRoute::Settings, "settings"}, {MenuRoute::Onboarding, "onboarding"}};
    QQuickItem* panel = loadUrl(QString::fromLatin1(kPanelRootUrl));
    for (const auto& [appearance, suffix] : kAppearances) {
        palette()->setAppearance(appearance);
        for (const auto& [route, name] : routes) {
            state->panel().setRoute(route);
            shoot(panel,
                  QStringLiteral("panel-%1%2").arg(QLatin1String(name), QLatin1String(suffix)));
        }
    }
}

// The panel on a 1024 x 600 screen with a 30 px bar at the bottom: as tall as the work area
// allows (6 px from the bar, 8 px from the top); and, on home, with the line shown while the
// desktop has no tray.
TEST_F(Screenshots, PanelOnAShortScreen) {
    constexpr int kRoom = 600 - 30 - 6 - 8;
    const std::pair<MenuRoute, const char*> routes[] = {
        {MenuRoute::Home, "home"},         {MenuRoute::Record, "record"},
        {MenuRoute::Studio, "studio"},     {MenuRoute::Library, "library"},
        {MenuRoute::Settings, "settings"}, {MenuRoute::Onboarding, "onboarding"}};
    QQuickItem* panel = loadUrl(QString::fromLatin1(kPanelRootUrl));
    for (const auto& [appearance, suffix] : kAppearances) {
        palette()->setAppearance(appearance);
        for (const auto& [route, name] : routes) {
            state->panel().setRoute(route);
            settle();
            shoot(
                panel,
                QStringLiteral("panel-short-%1%2").arg(QLatin1String(name), QLatin1String(suffix)),
                QSize(400, std::min(kRoom, qRound(panel->implicitHeight()))));
        }
        state->panel().setRoute(MenuRoute::Home);
        panel->setProperty("trayMissing", true);
        shoot(panel, QStringLiteral("panel-short-no-tray%1").arg(QLatin1String(suffix)),
              QSize(400, kRoom));
        panel->setProperty("trayMissing", false);
    }
}

TEST_F(Screenshots, Library) {
    QQuickItem* panel = loadUrl(QString::fromLatin1(kPanelRootUrl));
    state->panel().setRoute(MenuRoute::Library);
    for (const auto& [appearance, suffix] : kAppearances) {
        palette()->setAppearance(appearance);
        shoot(panel, QStringLiteral("library-empty") + QLatin1String(suffix));
    }
    const struct {
        const char* id;
        const char* name;
        const char* style;
    } tiles[] = {
        {"5C0FFEE0-0000-4000-8000-000000000004", "Nodding along", "smooth"},
        {"5C0FFEE0-0000-4000-8000-000000000003", "Coffee sip", "lag"},
        {"5C0FFEE0-0000-4000-8000-000000000002", nullptr, "pingpong"},
        {"5C0FFEE0-0000-4000-8000-000000000001", "Desk, listening", nullptr},
    };
    std::vector<ClipMetadata> saved;
    for (const auto& tile : tiles) {
        ClipMetadata clip =
            uitest::clipRecord(tile.id, 1'765'000'000 + 3600 * saved.size(),
                               tile.style ? std::optional<std::string>(tile.style) : std::nullopt);
        if (tile.name != nullptr) {
            clip.name = tile.name;
        }
        clips->clips.push_back(clip);
        saved.push_back(clip);
    }
    writeThumbnails(saved);
    state->clipShelf().reload();
    state->clipShelf().togglePin(saved[0]);
    state->clipShelf().setNewClipIds({saved[3].id});
    state->clipShelf().handleClipProcessing(saved[1]);
    settle();
    for (const auto& [appearance, suffix] : kAppearances) {
        palette()->setAppearance(appearance);
        shoot(panel, QStringLiteral("library") + QLatin1String(suffix));
    }
    // The first tile under the pointer, with its "More actions" menu open.
    QQuickItem* first = child(panel, "tile-5C0FFEE0-0000-4000-8000-000000000001");
    hover(child(first, "thumbnailArea"));
    animate(400);
    click(child(first, "moreButton"));
    animate(400);
    for (const auto& [appearance, suffix] : kAppearances) {
        palette()->setAppearance(appearance);
        shoot(panel, QStringLiteral("library-menu") + QLatin1String(suffix));
    }
}

// A camera picture with something to see: a soft vertical gradient with a lighter disc.
std::shared_ptr<platform::PixelBuffer> cameraPicture() {
    constexpr int w = 640;
    constexpr int h = 360;
    auto frame = platform::PixelBuffer::create(w, h, 0xFF000000u);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(frame->row(y));
        for (int x = 0; x < w; ++x) {
            const int dx = x - w / 2;
            const int dy = y - h / 2 - 20;
            const int base = 70 + y * 60 / h;
            const int c = dx * dx + dy * dy < 90 * 90 ? base + 90 : base;
            row[x] = 0xFF000000u | (c << 16) | ((c + 10) << 8) | (c + 25);
        }
    }
    return frame;
}

TEST_F(Screenshots, HomeRecordAndStudio) {
    for (const char* id : {"CLIP-1", "CLIP-2", "CLIP-3"}) {
        ClipMetadata clip = uitest::clipRecord(id, 1'700'000'000 + (id[5] - '0') * 60);
        clip.name = std::string("Desk take ") + id[5];
        clips->save(clip);
    }
    writeThumbnails(clips->clips);
    state->bootstrap();
    state->panel().setMenuOpen(true);
    state->publish();
    settleAll();
    const auto picture = cameraPicture();
    auto feedCamera = [&] {
        for (int i = 0; i < 12 && !state->cameraSource().feedIsClean(); ++i) {
            const auto session = sourceCameras->session();
            ASSERT_TRUE(session && session->pushFrame(platform::ImageView::of(*picture)));
            settleAll();
        }
    };
    feedCamera();
    QQuickItem* panel = loadUrl(QString::fromLatin1(kPanelRootUrl));
    auto shootAll = [&](const char* name) {
        for (const auto& [appearance, suffix] : kAppearances) {
            palette()->setAppearance(appearance);
            shoot(panel, QStringLiteral("%1%2").arg(QLatin1String(name), QLatin1String(suffix)));
        }
    };

    state->panel().setRoute(MenuRoute::Home);
    shootAll("home-live");

    // A row's context menu, right-clicked in the middle of the row, with its "Loop style" submenu
    // open beside it.
    for (const auto& [appearance, suffix] : kAppearances) {
        palette()->setAppearance(appearance);
        settleAll();
        QQuickItem* row = itemsNamed(panel, QStringLiteral("clipRow")).value(0);
        ASSERT_NE(row, nullptr);
        click(child(row, "rowButton"), QPointF(row->width() / 2, row->height() / 2),
              Qt::RightButton);
        QObject* menu = nullptr;
        for (QObject* object : row->findChildren<QObject*>(QStringLiteral("contextMenu"))) {
            menu = object->property("opened").toBool() ? object : menu;
        }
        ASSERT_NE(menu, nullptr);
        for (QQuickItem* item : menuItems(menu)) {
            if (item->property("subMenu").value<QObject*>() != nullptr) {
                click(item);
            }
        }
        finishAnimations();
        shoot(panel, QStringLiteral("home-row-menu") + QLatin1String(suffix));
        key(Qt::Key_Escape);
        key(Qt::Key_Escape);
    }
    state->cameraSwitch().activateLoop(state->clipShelf().clips().back());
    settleAll();
    shootAll("home-loop");
    state->cameraSwitch().goLive();
    settleAll();

    // The daemon's build 41 runs while the program carries 42: an update waits.
    modelDefaults->set("didCompleteOnboarding", true);
    service->setScript(SystemExtensionRequestKind::properties,
                       {FakeSystemExtensionService::Properties{{copyOf("41", true)}},
                        FakeSystemExtensionService::Finish{}});
    published = true;
    suite->set(ExtHeartbeat::Key::streaming, false);
    hub->lifecycle().evaluate(false);
    run(std::chrono::seconds(5));
    settleAll();
    state->panel().setRoute(MenuRoute::Record);  // a fresh home screen
    state->panel().setRoute(MenuRoute::Home);
    feedCamera();
    shootAll("home-update");

    state->panel().setRoute(MenuRoute::Record);
    feedCamera();
    shootAll("record-ready");
    state->recording().arm();
    for (int i = 0; i < 75; ++i) {
        const auto session = sourceCameras->session();
        ASSERT_TRUE(session && session->pushFrame(platform::ImageView::of(*picture)));
        clock->advance(std::chrono::nanoseconds(1'000'000'000 / 30));
        settleAll();
    }
    shootAll("record-recording");
    state->recording().stop();
    shootAll("record-saving");
    settleAll();

    state->cameraSwitch().requestTransition(
        TransitionTarget::loop(state->clipShelf().clips().front()));
    shootAll("studio-to-loop");
    state->cameraSwitch().activateLoop(state->clipShelf().clips().front());
    state->cameraSwitch().requestTransition(TransitionTarget::live());
    shootAll("studio-to-live");

    // The studio's clip deleted while the studio shows: home says so in one line.
    state->cameraSwitch().requestTransition(
        TransitionTarget::loop(state->clipShelf().clips().front()));
    settleAll();
    state->clipShelf().remove(state->clipShelf().clips().front());
    settleAll();
    shootAll("home-clip-deleted");

    // The camera never showed after an update: a restart finishes it.
    published = false;
    hub->installer().markRebootRequired("device_never_published");
    hub->lifecycle().evaluate(false);
    run(std::chrono::milliseconds(3300));
    state->panel().setRoute(MenuRoute::Record);  // a fresh home screen
    state->panel().setRoute(MenuRoute::Home);
    feedCamera();
    shootAll("home-restart-needed");
}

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

TEST_F(Screenshots, ChipsAndKit) {
    for (const auto& [appearance, suffix] : kAppearances) {
        palette()->setAppearance(appearance);
        shoot(load(QString::fromUtf8(kChips)), QStringLiteral("chips") + QLatin1String(suffix));
        shoot(load(QString::fromUtf8(kKit)), QStringLiteral("kit") + QLatin1String(suffix));
    }
}

TEST_F(Screenshots, ClipRowsAndLiveFXChips) {
    engine->rootContext()->setContextProperty(QStringLiteral("thumb"), thumbnailFile());
    for (const auto& [appearance, suffix] : kAppearances) {
        palette()->setAppearance(appearance);
        shoot(load(QString::fromUtf8(kClipRows)),
              QStringLiteral("clip-rows") + QLatin1String(suffix));
        shoot(load(QString::fromUtf8(kFxChips)),
              QStringLiteral("livefx-chips") + QLatin1String(suffix));
    }
}

// A hovered row whose thumbnail was held until the preview popped out, the pop-out drawn where
// it opens beside the row.
TEST_F(Screenshots, PopoutBesideARow) {
    const auto movie = test::sandbox() / "popout.mov";
    ASSERT_TRUE(test::writeIndexedClip(movie, 30, 640, 360, false));
    engine->rootContext()->setContextProperty(QStringLiteral("thumb"), thumbnailFile());
    engine->rootContext()->setContextProperty(
        QStringLiteral("movie"), QUrl::fromLocalFile(QString::fromStdString(movie.string())));
    QQuickItem* row = load(QStringLiteral(
        "ClipRow { width: 360; displayName: \"Desk take\"; durationText: \"0:01\"; "
        "pixelSize: Qt.size(640, 360); loopStyleName: \"pingpong\"; thumbnailSource: thumb; "
        "playbackUrl: movie; canPin: true; canRename: true; canDelete: true; canRestyle: true }"));
    ASSERT_NE(row, nullptr);
    window_->setColor(palette()->panelBackground());
    window_->resize(360, qRound(row->implicitHeight()));
    window_->setPosition(100, 300);
    settle();
    auto* area = qobject_cast<ui::ForcePressArea*>(child(row, "pressArea"));
    area->setClock(clock);
    hover(area);
    const QPoint centre = area->mapToScene(QPointF(28, 16)).toPoint();
    QTest::mousePress(window_.get(), Qt::LeftButton, Qt::NoModifier, centre);
    advance(std::chrono::milliseconds(800));
    QTest::mouseRelease(window_.get(), Qt::LeftButton, Qt::NoModifier, centre);
    // Let the player show a few frames.
    test::waitFor([] { return false; }, std::chrono::milliseconds(300));
    settle();
    auto* popout = row->findChild<QQuickWindow*>();
    ASSERT_NE(popout, nullptr);
    ASSERT_TRUE(popout->isVisible());
    for (const auto& [appearance, suffix] : kAppearances) {
        palette()->setAppearance(appearance);
        window_->setColor(palette()->panelBackground());
        settle();
        finishAnimations();
        const QImage rowImage = grabWithAlpha(window_.get());
        const QImage popoutImage = grabWithAlpha(popout);
        const QRect rowFrame = window_->geometry();
        const QRect popoutFrame = popout->geometry();
        const QRect all = rowFrame.united(popoutFrame);
        QImage scene(all.size(), QImage::Format_ARGB32_Premultiplied);
        scene.fill(Qt::transparent);
        QPainter painter(&scene);
        // The row on the panel's background, as the panel shows it.
        painter.fillRect(rowFrame.translated(-all.topLeft()), palette()->panelBackground());
        painter.drawImage(rowFrame.topLeft() - all.topLeft(), rowImage);
        painter.drawImage(popoutFrame.topLeft() - all.topLeft(), popoutImage);
        painter.end();
        save(onDesktop(scene), QStringLiteral("clip-popout") + QLatin1String(suffix));
    }
    // The same where the desktop blends the panel's window: the pop-out has no plate, only the
    // rounded card and its shadow show on the desktop.
    window_->setColor(Qt::transparent);
    for (const auto& [appearance, suffix] : kAppearances) {
        palette()->setAppearance(appearance);
        settle();
        finishAnimations();
        save(onDesktop(grabWithAlpha(popout)),
             QStringLiteral("clip-popout-composited") + QLatin1String(suffix));
    }
}

// The settings page from top to bottom in one picture: the camera daemon installed with an
// older engine than the program carries (the engine-update card shows), a customised shortcut,
// the lag options open; then the same page while a shortcut is being recorded.
TEST_F(Screenshots, SettingsPage) {
    modelDefaults->set(LiveFXSettings::kLoopStyleKey, "lag");
    state->hotkeys().setBinding(HotkeyBinding{40, 0x1800, QStringLiteral("Ctrl+Alt+K")},
                                HotkeyAction::LagFX);
    state->liveFXSettings().setCameraName(QStringLiteral("Desk cam"));
    state->recorder().refreshCameras();
    hub->installer().refreshStatus();
    const auto poll = service->last(SystemExtensionRequestKind::properties);
    ASSERT_TRUE(poll.has_value());
    // Build 41 runs; the program carries 42 (the bundle's build is read when the model starts).
    service->play(poll->id, {FakeSystemExtensionService::Properties{{copyOf("41", true)}},
                             FakeSystemExtensionService::Finish{}});
    hub->installer().requestQueue().sync([] {});
    settleAll();

    QQuickItem* screen = loadSettingsScreen();
    ASSERT_NE(screen, nullptr);
    const auto shootWhole = [&](const QString& name) { shootSettingsPage(screen, name); };
    for (const auto& [appearance, suffix] : kAppearances) {
        palette()->setAppearance(appearance);
        state->hotkeys().setRecordingActionId(0);
        shootWhole(QStringLiteral("settings-page") + QLatin1String(suffix));
        click(itemsNamed(screen, QStringLiteral("shortcutKeycap")).value(1));
        shootWhole(QStringLiteral("settings-recording") + QLatin1String(suffix));
        // A key no shortcut can hold is refused in one line while recording goes on.
        QTest::keyClick(window_.get(), Qt::Key_Odiaeresis, Qt::ControlModifier | Qt::AltModifier);
        shootWhole(QStringLiteral("settings-refused") + QLatin1String(suffix));
    }
    state->hotkeys().setRecordingActionId(0);
}

// The first run: each step, the install step in its main statuses and the approval guide alone.
TEST_F(Screenshots, Onboarding) {
    using Fake = FakeSystemExtensionService;
    auto* flow = &screens->onboarding();
    for (const auto& [appearance, suffix] : kAppearances) {
        palette()->setAppearance(appearance);
        if (hub->installer().status().kind() != ExtensionInstaller::Status::Kind::Idle) {
            // Back to "not installed" for the next appearance.
            hub->installer().deactivate();
            service->play(service->last(SystemExtensionRequestKind::deactivation)->id,
                          {Fake::Finish{SystemExtensionResult::completed}});
            hub->installer().requestQueue().sync([] {});
            settle();
        }
        QQuickItem* screen = loadOnboardingScreen();
        auto shot = [&](const char* name) { shootOnboarding(screen, name, suffix); };
        shot("0-welcome");
        QMetaObject::invokeMethod(flow, "pressFooter", Q_ARG(int, 0));
        sourceCameras->setAuthorization(platform::CameraAuthorization::Denied);
        QMetaObject::invokeMethod(flow, "refreshCamera");
        shot("1-camera-denied");
        sourceCameras->setAuthorization(platform::CameraAuthorization::Authorized);
        QMetaObject::invokeMethod(flow, "refreshCamera");
        shot("1-camera-granted");
        QMetaObject::invokeMethod(flow, "pressFooter", Q_ARG(int, 1));
        shot("2-install");
        QMetaObject::invokeMethod(flow, "perform", Q_ARG(QString, QStringLiteral("install")));
        advance(std::chrono::seconds(11));
        shot("2-requesting-slow");
        answerActivation({Fake::Approval{}});
        shot("2-needs-approval");
        answerActivation({Fake::Fail{Fake::error(SystemExtensionErrorCode::validationFailed,
                                       "The camera extension could not be staged")}});
        shot("2-failed");
        QMetaObject::invokeMethod(flow, "perform", Q_ARG(QString, QStringLiteral("retry")));
        answerActivation({Fake::Finish{SystemExtensionResult::willCompleteAfterReboot}});
        shot("2-restart");
        // The step waits for the restart and polls no more. After it, the program opens again
        // and the guide starts over: the install step finds the camera installed and moves on
        // to the last step by itself.
        published = true;
        hub->installer().clearRestartPendingIfPublished();
        QMetaObject::invokeMethod(flow, "start");
        QMetaObject::invokeMethod(flow, "pressFooter", Q_ARG(int, 0));
        QMetaObject::invokeMethod(flow, "pressFooter", Q_ARG(int, 1));
        shot("2-installed");
        advance(std::chrono::seconds(1));
        ASSERT_EQ(flow->property("step").toInt(), 3);
        shot("3-pick-camera");
        published = false;
        window_.reset();

        QQuickItem* frame = load(QStringLiteral(
            "Rectangle { color: Colors.panelBackground; implicitWidth: 312; implicitHeight: 200; "
            "property alias step: guide.step; "
            "ApprovalGuide { id: guide; anchors.centerIn: parent; running: false } }"));
        QQuickItem* guide = frame;
        for (const int step : {0, 3, 5, 7}) {
            guide->setProperty("step", step);
            advance(std::chrono::milliseconds(600));
            shoot(guide,
                  QStringLiteral("approval-guide-%1%2").arg(step).arg(QLatin1String(suffix)));
        }
        window_.reset();
    }
}

// What viewers see beside the camera on home: the inset with its tag, under the pointer with its
// close symbol, in another corner, swapped with the camera, hidden behind its show button; the
// caption of an active effect (its chip selected) and of a loop.
TEST_F(Screenshots, HomeViewers) {
    const auto saved = saveClips(3);
    startWithDaemon();
    QQuickItem* panel = loadUrl(QString::fromLatin1(kPanelRootUrl));
    state->panel().setRoute(MenuRoute::Home);
    feedViewers(3);
    QQuickItem* card = child(panel, "viewersCard");
    shootBoth(panel, QStringLiteral("home-viewers"));

    hover(child(card, "viewersInset"));
    shootBoth(panel, QStringLiteral("home-viewers-hover"));
    QTest::mouseMove(window_.get(), QPoint(200, 600));

    state->liveFXSettings().setEffect(std::optional(LiveFXEffect::Lag));
    settleAll();
    shootBoth(panel, QStringLiteral("home-livefx-lag"));
    state->liveFXSettings().setEffect(std::optional<LiveFXEffect>());
    settleAll();

    screens->preview().setPipCorner(2);
    settleAll();
    shootBoth(panel, QStringLiteral("home-viewers-corner"));
    screens->preview().setPipCorner(1);

    screens->preview().setPipSwapped(true);
    feedViewers(3);
    shootBoth(panel, QStringLiteral("home-viewers-swapped"));
    screens->preview().setPipSwapped(false);

    state->panel().setPipHidden(true);
    settleAll();
    shootBoth(panel, QStringLiteral("home-viewers-hidden"));
    state->panel().setPipHidden(false);

    state->cameraSwitch().activateLoop(saved.back());
    feedViewers(0);
    shootBoth(panel, QStringLiteral("home-viewers-loop"));
}

// Home's clip list: a dozen clips, the newest one still being processed, at the top and scrolled
// halfway.
TEST_F(Screenshots, HomeManyClips) {
    const auto saved = saveClips(12);
    startWithDaemon();
    state->clipShelf().handleClipProcessing(saved.back());
    QQuickItem* panel = loadUrl(QString::fromLatin1(kPanelRootUrl));
    state->panel().setRoute(MenuRoute::Home);
    settleAll();
    shootBoth(panel, QStringLiteral("home-many-clips"));
    auto* list = child(panel, "clipList");
    ASSERT_NE(list, nullptr);
    // The list is a Flickable or holds one: scroll the first that takes a content position.
    QQuickItem* flick = list->inherits("QQuickFlickable") ? list : nullptr;
    for (QQuickItem* each : list->findChildren<QQuickItem*>()) {
        if (flick == nullptr && each->inherits("QQuickFlickable")) {
            flick = each;
        }
    }
    ASSERT_NE(flick, nullptr);
    const double reach = flick->property("contentHeight").toDouble() - flick->height();
    flick->setProperty("contentY", reach / 2);
    shootBoth(panel, QStringLiteral("home-many-clips-scrolled"));
}

// The studio on its way to a loop: the clip's first frame over the live camera, at the slider's
// own strength.
TEST_F(Screenshots, StudioGhost) {
    const auto saved = saveClips(2);
    for (std::size_t i = 0; i < saved.size(); ++i) {
        ASSERT_TRUE(writeClipMovie(clips->playbackURL(saved[i]), int(i) + 1));
    }
    startWithDaemon();
    state->cameraSwitch().requestTransition(TransitionTarget::loop(saved.back()));
    QQuickItem* panel = loadUrl(QString::fromLatin1(kPanelRootUrl));
    feedCamera();
    // The ghost is decoded in the thread pool and comes back through the event loop.
    QObject* ghost = child(panel, "ghost")->property("source").value<QObject*>();
    ASSERT_NE(ghost, nullptr);
    for (int i = 0; i < 500 && !ghost->property("loaded").toBool(); ++i) {
        QTest::qWait(10);
    }
    settleAll();
    ASSERT_TRUE(child(panel, "ghost")->isVisible());
    shootBoth(panel, QStringLiteral("studio-ghost"));
}

// The record screen before the camera's picture is clean, armed to start as soon as it is,
// and after a recording could not start.
TEST_F(Screenshots, RecordStates) {
    saveClips(1);
    modelDefaults->set("didCompleteOnboarding", true);
    state->bootstrap();
    state->panel().setMenuOpen(true);
    state->publish();
    settleAll();
    QQuickItem* panel = loadUrl(QString::fromLatin1(kPanelRootUrl));
    state->panel().setRoute(MenuRoute::Record);
    settleAll();
    shootBoth(panel, QStringLiteral("record-warming"));
    state->recording().arm();
    settleAll();
    ASSERT_TRUE(state->recording().arming());
    shootBoth(panel, QStringLiteral("record-arming"));
    state->recording().disarm();

    // The clips' folder cannot take the movie: the encoder does not start.
    const auto folder = AppGroup::clipsDirectory();
    const auto aside = folder.parent_path() / "clips-aside";
    std::filesystem::create_directories(folder);
    std::filesystem::rename(folder, aside);
    std::ofstream(folder) << "not a folder";
    feedCamera();
    state->recording().arm();
    for (int i = 0; i < 5 && state->recorder().state().kind != RecorderState::Failed; ++i) {
        settleAll();
    }
    std::filesystem::remove(folder);
    std::filesystem::rename(aside, folder);
    ASSERT_EQ(state->recorder().state().kind, RecorderState::Failed);
    shootBoth(panel, QStringLiteral("record-failed"));
}

// The camera daemon's section of the settings in each of its states: not installed, setting up,
// waiting for approval, failed, blocked by policy, waiting for a restart, outside the allowed
// folders, and installed with an older engine than the program carries (the engine-update card),
// also with the camera busy when "Update now…" is pressed.
TEST_F(Screenshots, SettingsDaemonStatuses) {
    using Fake = FakeSystemExtensionService;
    QQuickItem* section =
        load(QStringLiteral("Rectangle { color: Colors.panelBackground; implicitWidth: 400\n"
                            "    implicitHeight: section.implicitHeight + 32\n"
                            "    ExtensionSection { id: section; x: 16; y: 16; width: 368 } }"));
    ASSERT_NE(section, nullptr);
    auto shot = [&](const char* name) {
        settleAll();
        shootBoth(section, QStringLiteral("settings-daemon-%1").arg(QLatin1String(name)));
    };
    shot("not-installed");
    hub->installer().activate(false);
    shot("requesting");
    answerActivation({Fake::Approval{}});
    shot("needs-approval");
    answerActivation({Fake::Fail{Fake::error(SystemExtensionErrorCode::validationFailed,
                                             "The camera extension could not be staged")}});
    shot("failed");
    hub->installer().activate(true);
    answerActivation({Fake::Fail{Fake::error(SystemExtensionErrorCode::forbiddenBySystemPolicy,
                                             "Camera extensions are not allowed")}});
    shot("blocked");
    hub->installer().activate(true);
    answerActivation({Fake::Finish{SystemExtensionResult::willCompleteAfterReboot}});
    shot("restart");
    {
        // The program seen from outside the folders a camera daemon may be installed from.
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", "/nonexistent");
        hub->installer().refreshStatus();
        qputenv("HOME", home);
    }
    shot("needs-relocation");

    // Build 41 runs while the program carries 42.
    service->setScript(SystemExtensionRequestKind::properties,
                       {Fake::Properties{{copyOf("41", true)}}, Fake::Finish{}});
    published = true;
    modelDefaults->set("didCompleteOnboarding", true);
    answerPoll(copyOf("41", true));
    auto streaming = [&](bool on) {
        suite->set(ExtHeartbeat::Key::streaming, on);
        hub->lifecycle().evaluate(false);
        run(std::chrono::seconds(5));
        settleAll();
    };
    // A meeting program holds the camera: "Update now…" says why it waits.
    streaming(true);
    ASSERT_TRUE(child(section, "engineUpdateCard")->isVisible());
    ASSERT_TRUE(hub->lifecycle().cameraOccupied());
    click(child(section, "updateNowButton"));
    shot("update-busy");
    streaming(false);
    advance(std::chrono::seconds(4));  // the busy note goes
    shot("update");
}

// The uninstaller's dialogs over the settings: the question, the removal under way, the note
// when the camera daemon was not confirmed gone, and the note that follows it when the program's
// folder holds other files too and stays.
TEST_F(Screenshots, UninstallDialogs) {
    startWithDaemon();
    QQuickItem* panel = loadUrl(QString::fromLatin1(kPanelRootUrl));
    state->panel().setRoute(MenuRoute::Settings);
    QObject* uninstaller = &screens->uninstaller();
    QMetaObject::invokeMethod(uninstaller, "begin");
    settleAll();
    shootBoth(panel, QStringLiteral("uninstall-confirm"));
    QMetaObject::invokeMethod(uninstaller, "confirm");
    settleAll();
    shootBoth(panel, QStringLiteral("uninstall-removing"));
    // No answer from the daemon's removal in time.
    advance(std::chrono::milliseconds(8100));
    settleAll();
    ASSERT_EQ(hub->uninstaller()->phase(), Uninstaller::Phase::Notice);
    shootBoth(panel, QStringLiteral("uninstall-data-removed"));
    // The program's folder without its own marker is not Velmora's alone: it stays.
    std::filesystem::remove(installedRoot / "share/velmora/Info.json");
    QMetaObject::invokeMethod(uninstaller, "acknowledge");
    settleAll();
    ASSERT_EQ(hub->uninstaller()->phase(), Uninstaller::Phase::Notice);
    shootBoth(panel, QStringLiteral("uninstall-folder-stays"));
    std::ofstream(installedRoot / "share/velmora/Info.json") << "{}";
}

// Library tiles: the looping clip's, one under the pointer with its controls, one being renamed.
TEST_F(Screenshots, LibraryTileStates) {
    const auto saved = saveClips(4);
    startWithDaemon();
    QQuickItem* panel = loadUrl(QString::fromLatin1(kPanelRootUrl));
    state->panel().setRoute(MenuRoute::Library);
    state->cameraSwitch().activateLoop(saved[2]);
    settleAll();
    shootBoth(panel, QStringLiteral("library-active"));
    auto tile = [&](const ClipMetadata& clip) {
        return child(panel, ("tile-" + clip.id).c_str());
    };
    hover(child(tile(saved[3]), "thumbnailArea"));
    shootBoth(panel, QStringLiteral("library-hovered"));
    QTest::mouseMove(window_.get(), QPoint(200, 610));
    QMetaObject::invokeMethod(tile(saved[1]), "startRename");
    settle();
    shootBoth(panel, QStringLiteral("library-renaming"));
}

// The kit's buttons at rest, under the pointer and held down, stacked in one picture a state.
TEST_F(Screenshots, KitButtonStates) {
    QQuickItem* kit = load(QStringLiteral(R"(
Rectangle {
    color: Colors.panelBackground
    implicitWidth: 400
    implicitHeight: column.implicitHeight + 32
    ColumnLayout {
        id: column
        x: 16
        y: 16
        width: 368
        spacing: 12
        PrimaryButton { objectName: "kitButton"; Layout.fillWidth: true; text: "Go live"; prominent: true }
        PrimaryButton { objectName: "kitButton"; Layout.fillWidth: true; text: "Record a clip"; prominent: false }
        SecondaryButton { objectName: "kitButton"; Layout.fillWidth: true; text: "Cancel"
                          tint: Colors.textSecondary; textTint: Colors.textPrimary }
        DestructiveButton { objectName: "kitButton"; Layout.fillWidth: true; text: "Remove" }
    }
})"));
    ASSERT_NE(kit, nullptr);
    const QList<QQuickItem*> buttons = itemsNamed(kit, QStringLiteral("kitButton"));
    ASSERT_EQ(buttons.size(), 4);
    for (const auto& [appearance, suffix] : kAppearances) {
        palette()->setAppearance(appearance);
        shoot(kit, QStringLiteral("kit-buttons") + QLatin1String(suffix));
        for (const bool held : {false, true}) {
            // Each button in the state, cut from the window and stacked.
            QImage stack(window_->size(), QImage::Format_ARGB32_Premultiplied);
            stack.fill(palette()->panelBackground());
            QPainter painter(&stack);
            for (QQuickItem* button : buttons) {
                hover(button);
                const QPoint centre =
                    button->mapToScene(QPointF(button->width() / 2, button->height() / 2))
                        .toPoint();
                if (held) {
                    QTest::mousePress(window_.get(), Qt::LeftButton, Qt::NoModifier, centre);
                }
                finishAnimations();
                const QRect area =
                    button->mapRectToScene(button->boundingRect()).toAlignedRect().adjusted(-6, -6, 6, 6);
                painter.drawImage(area.topLeft(), grabWithAlpha(window_.get()).copy(area));
                if (held) {
                    QTest::mouseRelease(window_.get(), Qt::LeftButton, Qt::NoModifier,
                                        QPoint(2, 2));
                }
                QTest::mouseMove(window_.get(), QPoint(2, 2));
                settle();
            }
            painter.end();
            save(onDesktop(stack), QStringLiteral("kit-buttons-%1%2")
                                       .arg(QLatin1String(held ? "pressed" : "hovered"),
                                            QLatin1String(suffix)));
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
    parts.userDefaults = modelDefaults;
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
            const double opacity =
                status->pulsing ? TrayStatusItem::pulseOpacity(pulseAt) : 1.0;
            const QImage icon =
                TrayStatusItem::render(status->name, palette()->dark(), status->tint, opacity, kIcon);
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

// The footer's update check against a local feed: a newer build, none, and a feed that fails.
class ScreenshotsWithUpdates : public Screenshots {
protected:
    ScreenshotsWithUpdates() {
        updaterOptions.feedUrl = feedServer.url();
        updaterOptions.currentBuild = QStringLiteral("30");
        feedServer.body = test::FeedServer::feed("31");
    }

    // Waits for the check under way to end.
    void finishCheck() {
        run(std::chrono::milliseconds(10));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return hub->updater().state() != UpdaterState::Checking; }, 10000));
        settle();
    }

    test::FeedServer feedServer;
};

TEST_F(ScreenshotsWithUpdates, SettingsUpdateOutcomes) {
    ASSERT_TRUE(feedServer.listening());
    QQuickItem* screen = loadSettingsScreen();
    ASSERT_NE(screen, nullptr);
    const struct {
        int status;
        const char* build;
        const char* name;
    } checks[] = {{200, "31", "settings-update-available"},
                  {200, "30", "settings-up-to-date"},
                  {503, "30", "settings-update-failed"}};
    for (const auto& check : checks) {
        feedServer.status = check.status;
        feedServer.body = test::FeedServer::feed(check.build);
        hub->updater().checkForUpdates();
        finishCheck();
        for (const auto& [appearance, suffix] : kAppearances) {
            palette()->setAppearance(appearance);
            shootSettingsPage(screen, QLatin1String(check.name) + QLatin1String(suffix));
        }
    }
}

// The setup guide's camera step inside a sandbox (Flatpak): the desktop portal decides, and a
// refusal points to the desktop's privacy settings. The portal cannot be reached here, which the
// guide shows as a refusal.
class SandboxedScreenshots : public Screenshots {
protected:
    SandboxedScreenshots() {
        cameraAccessConfig.isSandboxed = [] { return true; };
        cameraAccessConfig.portalBusAddress = QStringLiteral("unix:path=/nonexistent/bus");
        cameraAccessConfig.privacyPanel = [] {
            return std::optional(CameraAccess::Command{QStringLiteral("true"), {}});
        };
        cameraAccessConfig.launch = [](const CameraAccess::Command&) { return true; };
    }
};

TEST_F(SandboxedScreenshots, CameraStepInASandbox) {
    auto* flow = &screens->onboarding();
    QQuickItem* screen = loadOnboardingScreen();
    QMetaObject::invokeMethod(flow, "pressFooter", Q_ARG(int, 0));
    ASSERT_EQ(screens->cameraAccess().status(), CameraAccess::Status::notDetermined);
    auto shootBoth = [&](const char* name) {
        for (const auto& [appearance, suffix] : kAppearances) {
            palette()->setAppearance(appearance);
            shootOnboarding(screen, name, suffix);
        }
    };
    shootBoth("1-camera-sandboxed");
    QMetaObject::invokeMethod(flow, "perform", Q_ARG(QString, QStringLiteral("allowCamera")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return screens->cameraAccess().status() == CameraAccess::Status::restricted; },
        10000));
    shootBoth("1-camera-sandboxed-refused");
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
