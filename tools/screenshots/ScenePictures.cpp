#include "tools/screenshots/ScenePictures.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QUrl>

#include <cstring>

#include "Velmora/core/clips/ThumbnailProvider.h"
#include "platform/media/MovieWriter.h"
#include "tests/support/ChildProcess.h"

namespace velmora::test {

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

}  // namespace velmora::test
