#pragma once

// Writes PNG pictures of the panel on each route, the mode chips, the toasts and the component
// kit, in the light and the dark appearance, for reviewers to look at:
//   VELMORA_SCREENSHOTS_DIR=OUTDIR velmora-screenshots   (scripts/screenshots.sh OUTDIR)
// Each scene is drawn offscreen on the software scene graph by the QML test harness, against the
// real model over memory stores and fake services, so the pictures depend neither on the desktop
// nor on a running camera; a QML warning fails the scene. Animations run on a driver of the
// scenes' own and are finished before each picture is taken; each picture shows the window with
// its transparency over a neutral desktop of its appearance. The program runs from a bundle with
// the build's Info.json (see tools/CMakeLists.txt). A screen adds its scenes to the file of its
// family (tools/screenshots/*Scenes.cpp); this fixture holds what every scene uses.

#include <QDir>
#include <QPainter>

#include <algorithm>
#include <utility>

#include "Velmora/core/pictures/FrameSink.h"
#include "tests/Velmora/qml/QmlHarness.h"
#include "tools/screenshots/ScenePictures.h"

namespace velmora::test {

class Screenshots : public QmlTest {
protected:
    // A sink that shows nothing.
    class IgnoringSink final : public FrameSink {
    public:
        void present(std::shared_ptr<const platform::PixelBuffer> /*frame*/) override {}
    };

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
        QmlTest::startWithDaemon(build);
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

}  // namespace velmora::test
