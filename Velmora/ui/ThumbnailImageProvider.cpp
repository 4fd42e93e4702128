/*
 * Serves clip thumbnails to QML asynchronously. requestImageResponse() returns a response at once
 * on an engine thread and posts the request to a main-thread Requests object. Requests looks the
 * clip up on the shelf and asks its thumbnail provider once per clip id, and later requests for
 * that id wait on the same answer. Each response scales the image to its own requested size and
 * guards it with a mutex, because the engine reads it from other threads.
 */
#include "Velmora/ui/ThumbnailImageProvider.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QQuickTextureFactory>
#include <QThread>

#include "Velmora/core/clips/ThumbnailProvider.h"
#include "Velmora/core/model/ClipShelf.h"
#include "Velmora/ui/FrameImage.h"

namespace velmora::ui {

ThumbnailImageResponse::ThumbnailImageResponse(QSize requestedSize)
    : requestedSize_(requestedSize) {}

QQuickTextureFactory* ThumbnailImageResponse::textureFactory() const {
    return QQuickTextureFactory::textureFactoryForImage(image());
}

QImage ThumbnailImageResponse::image() const {
    std::lock_guard lock(mutex_);
    return image_;
}

void ThumbnailImageResponse::finish(QImage image) {
    // Only a real image is scaled, and only to a valid, non-empty size, keeping the aspect ratio;
    // for example, 640×360 asked at 100×100 becomes 100×56.
    if (!image.isNull() && requestedSize_.isValid() && !requestedSize_.isEmpty()) {
        image = image.scaled(requestedSize_, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    {
        std::lock_guard lock(mutex_);
        image_ = std::move(image);
    }
    emit finished();
}

// The waiting answers by clip, on the main thread.
class ThumbnailImageProvider::Requests final : public QObject {
public:
    explicit Requests(ClipShelf& shelf) : shelf_(&shelf) {}

    void add(const std::string& clipId, ThumbnailImageResponse* response) {
        const auto clip = shelf_ ? shelf_->clip(clipId) : std::nullopt;
        // A shelf that is gone, a shelf without thumbnails, or an unknown id is answered at once
        // with a null image.
        if (!shelf_ || !shelf_->thumbnails() || !clip) {
            response->finish({});
            return;
        }
        auto& waiting = waiting_[clipId];
        waiting.push_back(response);
        if (waiting.size() > 1) {
            return;  // the first request's answer serves this one too
        }
        // The callbacks hold a QPointer, so an answer that comes after Requests is destroyed is
        // dropped.
        QPointer<Requests> self(this);
        shelf_->thumbnails()->thumbnail(
            *clip,
            [self, clipId](ThumbnailProvider::Image image) {
                if (self) {
                    self->answer(clipId, frameImage(image));
                }
            },
            [self, clipId] {
                if (self) {
                    self->answer(clipId, {});
                }
            });
    }

    // Answers every request still waiting, with an empty image.
    void answerAll() {
        // Moving the map out leaves waiting_ empty, so a late answer() finds no entry and finishes
        // nothing twice.
        auto waiting = std::move(waiting_);
        for (auto& [id, responses] : waiting) {
            for (auto* response : responses) {
                response->finish({});
            }
        }
    }

private:
    void answer(const std::string& clipId, const QImage& image) {
        const auto found = waiting_.find(clipId);
        if (found == waiting_.end()) {
            return;
        }
        // The entry is erased before finishing, so each waiting response is finished exactly once.
        const auto responses = std::move(found->second);
        waiting_.erase(found);
        for (auto* response : responses) {
            response->finish(image);
        }
    }

    QPointer<ClipShelf> shelf_;
    std::map<std::string, std::vector<ThumbnailImageResponse*>> waiting_;
};

ThumbnailImageProvider::ThumbnailImageProvider(ClipShelf& shelf)
    : requests_(std::make_shared<Requests>(shelf)) {}

ThumbnailImageProvider::~ThumbnailImageProvider() {
    // The engine goes; nothing may be left waiting, not even a request still on its way to the
    // waiting list (no event loop may run again to bring it there).
    if (QThread::currentThread() == requests_->thread()) {
        // This first runs any add() calls still queued, so those requests are answered by
        // answerAll() too.
        QCoreApplication::sendPostedEvents(requests_.get(), QEvent::MetaCall);
        requests_->answerAll();
    } else {
        // From another thread the emptying is queued to Requests' thread, and the captured
        // shared_ptr keeps Requests alive until it runs.
        QMetaObject::invokeMethod(
            requests_.get(), [requests = requests_] { requests->answerAll(); },
            Qt::QueuedConnection);
    }
}

QQuickImageResponse* ThumbnailImageProvider::requestImageResponse(const QString& id,
                                                                  const QSize& requestedSize) {
    auto* response = new ThumbnailImageResponse(requestedSize);
    QMetaObject::invokeMethod(
        requests_.get(),
        [requests = requests_, clipId = id.toStdString(), response] {
            requests->add(clipId, response);
        },
        Qt::QueuedConnection);
    return response;
}

}  // namespace velmora::ui
