#include "Velmora/ui/pictures/PictureItem.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>
#include <QQmlFile>
#include <QQuickImageProvider>
#include <QQuickWindow>

#include <cmath>
#include <utility>

#include "Velmora/ui/pictures/PictureSink.h"

namespace velmora::ui {

namespace {

const QEvent::Type kFrameWaiting = static_cast<QEvent::Type>(QEvent::registerEventType());

QImage imageOf(const platform::PixelBuffer& frame) {
    // RGB32 is BGRA in memory on little-endian machines; the frame outlives the painting.
    return {frame.data(), frame.width(), frame.height(),
            static_cast<qsizetype>(frame.bytesPerRow()), QImage::Format_RGB32};
}

}  // namespace

PictureItem::PictureItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setFlag(ItemHasContents, true);
    setAntialiasing(true);
    // The wake-up may come from any thread: posting is thread-safe, and the sink is closed before
    // this item dies, so no event is posted to a dead item.
    sink_ = std::make_shared<PictureSink>(
        [this] { QCoreApplication::postEvent(this, new QEvent(kFrameWaiting)); });
}

PictureItem::~PictureItem() {
    sink_->close();
    teardown();
}

void PictureItem::setSource(FrameFeed* source) {
    if (source_ == source) {
        return;
    }
    teardown();
    source_ = source;
    setFrame(nullptr);
    attach();
    emit sourceChanged();
}

void PictureItem::setStill(const QUrl& still) {
    if (still_ == still) {
        return;
    }
    still_ = still;
    loadStill();
    emit stillChanged();
}

void PictureItem::setFillMode(FillMode mode) {
    if (fillMode_ == mode) {
        return;
    }
    fillMode_ = mode;
    update();
    emit fillModeChanged();
}

void PictureItem::setMirrored(bool mirrored) {
    if (mirrored_ == mirrored) {
        return;
    }
    mirrored_ = mirrored;
    update();
    emit mirroredChanged();
}

void PictureItem::setRadius(qreal radius) {
    if (qFuzzyCompare(radius_ + 1, radius + 1)) {
        return;
    }
    radius_ = radius;
    update();
    emit radiusChanged();
}

bool PictureItem::hasPicture() const {
    return frame_ != nullptr || !stillImage_.isNull();
}

void PictureItem::paint(QPainter* painter) {
    const QImage image = picture();
    const QRectF box = boundingRect();
    const QRectF target =
        fittedRect(image.size(), box.size(),
                   fillMode_ == FillMode::Fill ? PictureFitMode::Fill : PictureFitMode::Fit);
    if (target.isEmpty()) {
        return;
    }
    // Drawn in the device's pixels as a plain copy of the picture at the size it is shown at, with
    // the rounded corners cut out of the copy afterwards: a scaled, flipped or clipped draw of the
    // whole picture goes through Qt's span filler, which splits a picture of a few hundred rows
    // across Qt's thread pool and waits for it, waking several threads for every frame.
    const QTransform toDevice = painter->deviceTransform();
    const QRectF deviceBox = toDevice.mapRect(box);
    QRectF shownRect = toDevice.mapRect(target);
    if (mirrored_) {
        shownRect.moveLeft(deviceBox.left() + deviceBox.right() - shownRect.right());
    }
    const QRect placed = pixelRect(shownRect);
    if (placed.isEmpty()) {
        return;
    }
    QImage shown =
        image.size() == placed.size()
            ? image
            : image.scaled(placed.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (mirrored_) {
        shown = shown.mirrored(true, false);
    }
    painter->save();
    painter->resetTransform();
    // What is left of the mapping is the device's own pixel ratio.
    const qreal ratio = painter->deviceTransform().m11();
    shown.setDevicePixelRatio(ratio);
    painter->drawImage(QPointF(placed.topLeft()) / ratio, shown);
    if (radius_ > 0) {
        painter->setCompositionMode(QPainter::CompositionMode_DestinationIn);
        for (QImage& corners :
             roundedCorners(deviceBox, radius_ * toDevice.m11(), radius_ * toDevice.m22())) {
            corners.setDevicePixelRatio(ratio);
            painter->drawImage(QPointF(corners.offset()) / ratio, corners);
        }
    }
    painter->restore();
}

std::vector<QImage>& PictureItem::roundedCorners(const QRectF& box, qreal radiusX, qreal radiusY) {
    if (corners_.box == box && qFuzzyCompare(corners_.radiusX, radiusX) &&
        qFuzzyCompare(corners_.radiusY, radiusY)) {
        return corners_.masks;
    }
    corners_ = {box, radiusX, radiusY, {}};
    QPainterPath outline;
    outline.addRoundedRect(box, radiusX, radiusY);
    // The rows the corners bend in, each with a pixel of edge, for a box on whole pixels; else the
    // whole box, whose edges are partly covered too.
    const QRect whole = box.toAlignedRect();
    const int bend = int(std::ceil(radiusY)) + 1;
    std::vector<QRect> areas{whole};
    if (QRectF(whole) == box && 2 * bend < whole.height()) {
        areas = {QRect(whole.left(), whole.top(), whole.width(), bend),
                 QRect(whole.left(), whole.bottom() - bend + 1, whole.width(), bend)};
    }
    for (const QRect& area : areas) {
        // The share of each pixel inside the outline, as alpha.
        QImage mask(area.size(), QImage::Format_ARGB32_Premultiplied);
        mask.fill(Qt::transparent);
        QPainter masking(&mask);
        masking.setRenderHint(QPainter::Antialiasing, true);
        masking.translate(-area.topLeft());
        masking.fillPath(outline, Qt::white);
        masking.end();
        mask.setOffset(area.topLeft());
        corners_.masks.push_back(std::move(mask));
    }
    return corners_.masks;
}

bool PictureItem::event(QEvent* event) {
    if (event->type() == kFrameWaiting) {
        takeFrame();
        return true;
    }
    return QQuickPaintedItem::event(event);
}

void PictureItem::componentComplete() {
    QQuickPaintedItem::componentComplete();
    loadStill();
    attach();
}

void PictureItem::itemChange(ItemChange change, const ItemChangeData& data) {
    QQuickPaintedItem::itemChange(change, data);
    // Shown only while in a window and visible: a hidden picture lets its feed rest.
    if (change == ItemSceneChange) {
        data.window == nullptr ? teardown() : attach();
    } else if (change == ItemVisibleHasChanged) {
        data.boolValue ? attach() : teardown();
    }
}

void PictureItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    updateShownSize();
}

void PictureItem::updateShownSize() {
    const qreal ratio = window() != nullptr ? window()->effectiveDevicePixelRatio() : 1.0;
    sink_->setShownSize({int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio))});
}

void PictureItem::attach() {
    if (attachedTo_ || !isComponentComplete() || window() == nullptr || !isVisible() || !source_) {
        return;
    }
    updateShownSize();
    source_->attachSink(sink_);
    attachedTo_ = source_;
}

void PictureItem::teardown() {
    // A feed that died took its sinks away itself.
    if (attachedTo_) {
        attachedTo_->detachSink(sink_);
        attachedTo_.clear();
    }
}

void PictureItem::takeFrame() {
    auto frame = sink_->take();
    // Frames still on their way from a producer this item has left are dropped.
    if (frame && attachedTo_) {
        setFrame(std::move(*frame));
    }
}

void PictureItem::setFrame(std::shared_ptr<const platform::PixelBuffer> frame) {
    if (frame && frame->data() == nullptr) {
        frame.reset();
    }
    const bool had = hasPicture();
    frame_ = std::move(frame);
    update();
    if (had != hasPicture()) {
        emit hasPictureChanged();
    }
}

void PictureItem::loadStill() {
    const bool had = hasPicture();
    stillImage_ = {};
    if (!still_.isEmpty()) {
        if (still_.scheme() == QLatin1String("image")) {
            QQmlEngine* engine = qmlEngine(this);
            auto* provider =
                engine != nullptr
                    ? dynamic_cast<QQuickImageProvider*>(engine->imageProvider(still_.host()))
                    : nullptr;
            const QString id = still_.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).mid(1);
            if (provider != nullptr && provider->imageType() == QQmlImageProviderBase::Image) {
                QSize size;
                stillImage_ = provider->requestImage(id, &size, QSize());
            } else if (provider != nullptr &&
                       provider->imageType() == QQmlImageProviderBase::ImageResponse) {
                // The clips' thumbnails: answered later, on the GUI thread.
                requestStill(static_cast<QQuickAsyncImageProvider&>(*provider), id);
            }
        } else {
            const QString path = QQmlFile::urlToLocalFileOrQrc(still_);
            if (!path.isEmpty()) {
                stillImage_.load(path);
            }
        }
    }
    update();
    if (had != hasPicture()) {
        emit hasPictureChanged();
    }
}

void PictureItem::requestStill(QQuickAsyncImageProvider& provider, const QString& id) {
    QQuickImageResponse* response = provider.requestImageResponse(id, QSize());
    if (response == nullptr) {
        return;
    }
    const QUrl asked = still_;
    // The response goes once answered, even when this item went first.
    connect(response, &QQuickImageResponse::finished, response, &QObject::deleteLater);
    // The response may finish before this returns or later; an answer for an older still is
    // dropped.
    connect(response, &QQuickImageResponse::finished, this, [this, response, asked] {
        if (asked != still_ || !response->errorString().isEmpty()) {
            return;
        }
        std::unique_ptr<QQuickTextureFactory> factory(response->textureFactory());
        if (factory == nullptr) {
            return;
        }
        const bool had = hasPicture();
        stillImage_ = factory->image();
        update();
        if (had != hasPicture()) {
            emit hasPictureChanged();
        }
    });
}

QImage PictureItem::picture() const {
    if (frame_) {
        return imageOf(*frame_);
    }
    return stillImage_;
}

}  // namespace velmora::ui
