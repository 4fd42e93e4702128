#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQuickAsyncImageProvider>
#include <QQuickImageResponse>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velmora {
class ClipShelf;
}

namespace velmora::ui {

// One answer of the thumbnail provider; finished exactly once.
class ThumbnailImageResponse final : public QQuickImageResponse {
public:
    explicit ThumbnailImageResponse(QSize requestedSize);

    QQuickTextureFactory* textureFactory() const override;
    // The answer; a null image before it and for a clip without a picture. Any thread.
    [[nodiscard]] QImage image() const;
    // Main thread.
    void finish(QImage image);

private:
    const QSize requestedSize_;
    mutable std::mutex mutex_;
    QImage image_;
};

// The clip pictures for QML: "image://thumbnail/<clip id>". Every request is answered: with the
// clip's thumbnail, or with an empty image when the id names no listed clip or the picture cannot
// be made. Requests for a clip whose picture is being made wait for it together, so a second view
// of the same clip is answered too.
// Created on the main thread; requests arrive on the engine's image threads and are served on
// the main thread. The shelf must outlive the engine.
class ThumbnailImageProvider final : public QQuickAsyncImageProvider {
public:
    explicit ThumbnailImageProvider(ClipShelf& shelf);
    ~ThumbnailImageProvider() override;

    QQuickImageResponse* requestImageResponse(const QString& id,
                                              const QSize& requestedSize) override;

private:
    class Requests;

    std::shared_ptr<Requests> requests_;
};

}  // namespace velmora::ui
