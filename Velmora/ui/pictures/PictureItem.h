#pragma once

#include <QtQml/qqmlregistration.h>
#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>

class QQuickAsyncImageProvider;
#include <QUrl>

#include <memory>
#include <vector>

#include "Velmora/core/pictures/FrameFeed.h"
#include "Velmora/core/pictures/PictureFit.h"
#include "platform/PixelBuffer.h"

namespace velmora::ui {

class PictureSink;

// The one item that shows moving pictures in the panel: the live camera, what viewers see, a
// clip's hover video and its pop-out, and stills.
//
//   Picture { source: CameraFeed.frames; mirrored: true; radius: 12 }
//
// `source` is a frame feed (the camera source, the viewer mirror, a clip's loop player, the
// ghost). The item lends it a sink: the feed hands frames over on its own thread and the newest
// one wins; the item repaints on its own thread once per batch, so the feed never waits for it.
// `still` is an image URL ("image://frame/first", a file) shown while no frame is.
//
// The sink is attached once the item is complete, in a window and visible (its parents too), and
// detached exactly once when the item leaves its window or is hidden, when the source changes
// (before the new one is attached) or when the item is destroyed, whichever comes first; an item
// that comes back into a window or is shown again attaches again, and shows its last frame until
// the feed hands it the newest. A hidden picture costs its feed nothing.
// Setting the same source again changes nothing; a feed that dies takes its sinks with it.
//
// The sink tells the feed the item's size in pixels, so a feed that can hands it frames scaled to
// about that size (covering it), and painting does not scale a large frame down again and again.
//
// The picture is drawn centred, filling the item (cropped) or fitted into it (bands left clear),
// flipped left to right while `mirrored` (at once, never animated), inside rounded corners of
// `radius`. Plain painting, so it looks the same on the software scene graph.
//
// GUI thread only.
class PictureItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(Picture)
    Q_PROPERTY(velmora::FrameFeed* source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QUrl still READ still WRITE setStill NOTIFY stillChanged)
    Q_PROPERTY(FillMode fillMode READ fillMode WRITE setFillMode NOTIFY fillModeChanged)
    Q_PROPERTY(bool mirrored READ mirrored WRITE setMirrored NOTIFY mirroredChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(bool hasPicture READ hasPicture NOTIFY hasPictureChanged)

public:
    enum class FillMode { Fill, Fit };
    Q_ENUM(FillMode)

    explicit PictureItem(QQuickItem* parent = nullptr);
    ~PictureItem() override;

    [[nodiscard]] FrameFeed* source() const { return source_; }
    void setSource(FrameFeed* source);
    [[nodiscard]] const QUrl& still() const { return still_; }
    void setStill(const QUrl& still);
    [[nodiscard]] FillMode fillMode() const { return fillMode_; }
    void setFillMode(FillMode mode);
    [[nodiscard]] bool mirrored() const { return mirrored_; }
    void setMirrored(bool mirrored);
    [[nodiscard]] qreal radius() const { return radius_; }
    void setRadius(qreal radius);
    // A frame or a still is there to be drawn.
    [[nodiscard]] bool hasPicture() const;

    void paint(QPainter* painter) override;

signals:
    void sourceChanged();
    void stillChanged();
    void fillModeChanged();
    void mirroredChanged();
    void radiusChanged();
    void hasPictureChanged();

protected:
    bool event(QEvent* event) override;
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void attach();
    void teardown();
    // Tells the feed the item's size in pixels.
    void updateShownSize();
    void takeFrame();
    void setFrame(std::shared_ptr<const platform::PixelBuffer> frame);
    void loadStill();
    void requestStill(QQuickAsyncImageProvider& provider, const QString& id);
    [[nodiscard]] QImage picture() const;
    // What of the device pixels of `box` lies inside its rounded corners, as alpha: images placed
    // at their offsets, covering at least the pixels the corners cut into. Kept while the box and
    // the radii stay.
    std::vector<QImage>& roundedCorners(const QRectF& box, qreal radiusX, qreal radiusY);

    QPointer<FrameFeed> source_;
    QUrl still_;
    FillMode fillMode_ = FillMode::Fill;
    bool mirrored_ = false;
    qreal radius_ = 0;

    std::shared_ptr<PictureSink> sink_;
    // The feed the sink is attached to; cleared by the one detach.
    QPointer<FrameFeed> attachedTo_;
    std::shared_ptr<const platform::PixelBuffer> frame_;
    QImage stillImage_;
    struct Corners {
        QRectF box;
        qreal radiusX = 0;
        qreal radiusY = 0;
        std::vector<QImage> masks;
    };
    Corners corners_;
};

}  // namespace velmora::ui
