/*
 * Tests of the Picture QML item through the QmlTest harness. Each test loads a 100 × 100 Picture
 * whose source is a CountingFeed published as a context property. It hands frames over from the
 * test thread or a second thread, settles, and then reads window pixels and the hasPicture
 * property. CountingFeed keeps the one sink attached to it and counts attach and detach calls, so
 * tests can check when the item takes and releases its feed as its source, parent, visibility or
 * lifetime changes. Other tests cover stills from a file, from the thumbnail provider, and from an
 * async image provider whose responses are answered only after the item is gone.
 */
#include <QQmlContext>
#include <QQuickImageProvider>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <mutex>
#include <thread>

#include "Velmora/core/clips/ThumbnailProvider.h"
#include "Velmora/core/pictures/FrameFeed.h"
#include "Velmora/core/pictures/FrameSink.h"
#include "tests/Velmora/qml/QmlHarness.h"

namespace velmora::test {
namespace {

constexpr std::uint32_t kRed = 0xFFFF0000u;  // B, G, R, A as a little-endian word
constexpr std::uint32_t kBlue = 0xFF0000FFu;

// 200 × 100: the left half red, the right half blue.
std::shared_ptr<platform::PixelBuffer> twoColourFrame() {
    // Each row is read as 32-bit pixels, so filling 100 words paints columns 0 to 99 red, while
    // columns 100 to 199 keep the blue fill.
    auto frame = platform::PixelBuffer::create(200, 100, kBlue);
    for (int y = 0; y < frame->height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(frame->row(y));
        std::fill(row, row + 100, kRed);
    }
    return frame;
}

// A feed that counts how its sinks come and go and hands frames to them on demand.
class CountingFeed final : public FrameFeed {
public:
    // Counts every call, repeats included, and replaces any held sink without detaching it.
    void attachSink(std::shared_ptr<FrameSink> sink) override {
        std::lock_guard guard(lock_);
        ++attaches;
        sink_ = std::move(sink);
    }
    // Counts every call, but clears only when the held sink is the one named, so a late detach of
    // an old sink leaves a newer one in place.
    void detachSink(const std::shared_ptr<FrameSink>& sink) override {
        std::lock_guard guard(lock_);
        ++detaches;
        if (sink_ == sink) {
            sink_.reset();
        }
    }
    // From any thread.
    void present(std::shared_ptr<const platform::PixelBuffer> frame) {
        // The sink is copied under the lock and called outside it, so a present that calls back
        // into attachSink or detachSink on this thread does not block on the non-recursive mutex.
        // The copy also keeps the sink alive for the call.
        std::shared_ptr<FrameSink> sink;
        {
            std::lock_guard guard(lock_);
            sink = sink_;
        }
        if (sink) {
            sink->present(std::move(frame));
        }
    }
    // Written under lock_ by attach and detach, read by the tests directly.
    int attaches = 0;
    int detaches = 0;

private:
    std::mutex lock_;
    std::shared_ptr<FrameSink> sink_;
};

// Gives each test two feeds, a Picture loaded with chosen properties, and helpers that hand over
// frames and read window pixels.
class PictureTest : public QmlTest {
protected:
    QQuickItem* loadPicture(const QString& properties) {
        // Both feeds are set before load so the QML text can name feed or otherFeed when the
        // component is created; an empty properties string gives a Picture with no source.
        engine->rootContext()->setContextProperty(QStringLiteral("feed"), &feed);
        engine->rootContext()->setContextProperty(QStringLiteral("otherFeed"), &other);
        return load(QStringLiteral("Picture { width: 100; height: 100; %1 }").arg(properties),
                    QSize(100, 100));
    }
    // Frames handed over on another thread reach the item by its event loop.
    void presentFromAnotherThread(std::shared_ptr<const platform::PixelBuffer> frame) {
        // The thread is joined before returning, so the lambda's references to frame and feed
        // outlive it, and the frame has reached the sink before settle runs the event loop.
        std::thread producer([&] { feed.present(frame); });
        producer.join();
        settle();
    }
    // Takes window coordinates as they are, without the device pixel ratio scaling that the
    // harness's item-based pixel applies.
    QColor pixel(int x, int y) { return grab().pixelColor(x, y); }

    CountingFeed feed;
    CountingFeed other;
};

TEST_F(PictureTest, FillCropsTheCentreFitLeavesBandsAndMirrorSwapsTheSides) {
    struct Case {
        const char* properties;
        QPoint left;
        QColor leftColour;
        QPoint right;
        QColor rightColour;
        QPoint band;  // a point outside the picture, or (-1, -1)
    };
    // Fill is expected to scale the 200 × 100 frame to height 100 and keep its middle columns 50
    // to 149. So item x 25 shows source x 75 (red) and item x 75 shows source x 125 (blue). Fit
    // scales the frame to 100 × 50, centred, leaving white window bands above y 25 and below y 75,
    // where (50, 10) and (50, 90) fall.
    const Case cases[] = {
        {"source: feed", {25, 50}, Qt::red, {75, 50}, Qt::blue, {-1, -1}},
        {"source: feed; mirrored: true", {25, 50}, Qt::blue, {75, 50}, Qt::red, {-1, -1}},
        {"source: feed; fillMode: Picture.Fit", {25, 50}, Qt::red, {75, 50}, Qt::blue, {50, 10}},
        {"source: feed; fillMode: Picture.Fit; mirrored: true",
         {25, 50},
         Qt::blue,
         {75, 50},
         Qt::red,
         {50, 90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.properties);
        QQuickItem* picture = loadPicture(QLatin1String(c.properties));
        ASSERT_NE(picture, nullptr);
        // No frame has come yet, so the item has nothing to show.
        EXPECT_FALSE(picture->property("hasPicture").toBool());
        presentFromAnotherThread(twoColourFrame());
        EXPECT_TRUE(picture->property("hasPicture").toBool());
        EXPECT_TRUE(near(pixel(c.left.x(), c.left.y()), c.leftColour));
        EXPECT_TRUE(near(pixel(c.right.x(), c.right.y()), c.rightColour));
        // A band of (-1, -1) marks a case with no band to check.
        if (c.band.x() >= 0) {
            EXPECT_TRUE(near(pixel(c.band.x(), c.band.y()), Qt::white)) << "the window shows";
        }
    }
}

TEST_F(PictureTest, TheNewestFrameWinsAndAMirrorSwitchRedrawsAtOnce) {
    QQuickItem* picture = loadPicture(QStringLiteral("source: feed; radius: 20"));
    ASSERT_NE(picture, nullptr);
    // Three frames before the item's thread runs: only the last is drawn.
    feed.present(platform::PixelBuffer::create(200, 100, kRed));
    feed.present(platform::PixelBuffer::create(200, 100, kRed));
    feed.present(twoColourFrame());
    settle();
    EXPECT_TRUE(near(pixel(75, 50), Qt::blue));
    EXPECT_TRUE(near(pixel(1, 1), Qt::white)) << "the rounded corner is cut away";

    picture->setProperty("mirrored", true);
    settle();
    EXPECT_TRUE(near(pixel(75, 50), Qt::red)) << "no animation: flipped on the next frame";

    // A null frame clears the picture, so the white window shows through.
    feed.present(nullptr);
    settle();
    EXPECT_FALSE(picture->property("hasPicture").toBool());
    EXPECT_TRUE(near(pixel(50, 50), Qt::white));
}

// Drawing a frame is the GUI thread's own work: none of it waits for Qt's thread pool, which would
// wake other threads, and the GUI thread again, for every frame. The pool is held busy meanwhile:
// a draw that waited for it would stay stuck until the pool's one thread gives up.
TEST_F(PictureTest, AFrameIsDrawnWithoutWaitingForQtsThreadPool) {
    struct Case {
        const char* properties;
        int width;
        int height;
    };
    const Case cases[] = {
        {"source: feed; radius: 12", 100, 100},
        {"source: feed; radius: 12; mirrored: true", 100, 101},
        {"source: feed; fillMode: Picture.Fit; radius: 9", 200, 100},
    };
    // The pool's thread count is saved so it can be restored after each case.
    QThreadPool& pool = *QThreadPool::globalInstance();
    const int threads = pool.maxThreadCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.properties);
        QQuickItem* picture = loadPicture(QLatin1String(c.properties));
        ASSERT_NE(picture, nullptr);
        // The limit is set after loading so that the pool's only thread is the one the blocking
        // task takes.
        pool.setMaxThreadCount(1);
        QSemaphore started;
        QSemaphore drawn;
        std::atomic<bool> gaveUp = false;
        // The task signals that it is running, then holds the pool's thread for up to 10 s waiting
        // for drawn; gaveUp records a timeout.
        pool.start([&] {
            started.release();
            gaveUp = !drawn.tryAcquire(1, 10000);
        });
        // The frame is presented only once the task holds the pool's thread.
        started.acquire();
        // The cases vary radius, mirroring, fill mode and frame size, so each kind of draw runs
        // while the pool is held.
        presentFromAnotherThread(platform::PixelBuffer::create(c.width, c.height, kBlue));
        // Releasing drawn lets the task end, so waitForDone returns and the thread count can be
        // restored before the next case.
        drawn.release();
        pool.waitForDone();
        pool.setMaxThreadCount(threads);
        // A draw that waited for the pool would have returned only after the task's 10 s timeout,
        // leaving gaveUp true.
        EXPECT_FALSE(gaveUp) << "the draw waited for the pool";
        EXPECT_TRUE(near(pixel(50, 50), Qt::blue));
    }
}

TEST_F(PictureTest, TheSinkIsAttachedOnceAndDetachedExactlyOnce) {
    QQuickItem* picture = loadPicture(QStringLiteral("source: feed"));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(feed.attaches, 1);

    picture->setProperty("source", QVariant::fromValue<QObject*>(&feed));
    EXPECT_EQ(feed.attaches, 1) << "the same source again changes nothing";

    picture->setProperty("source", QVariant::fromValue<QObject*>(&other));
    EXPECT_EQ(feed.detaches, 1) << "the old source lets go before the new one";
    EXPECT_EQ(other.attaches, 1);
    feed.present(twoColourFrame());
    settle();
    EXPECT_FALSE(picture->property("hasPicture").toBool()) << "the old source shows no more";

    // Leaving the window detaches; coming back attaches again; leaving twice detaches once.
    picture->setParentItem(nullptr);
    // A second removal from the window must not count a second detach.
    picture->setParentItem(nullptr);
    EXPECT_EQ(other.detaches, 1);
    picture->setParentItem(window_->contentItem());
    EXPECT_EQ(other.attaches, 2);
    picture->setParentItem(nullptr);
    delete picture;
    EXPECT_EQ(other.detaches, 2) << "destroyed after leaving: no second detach";

    // Destroyed while shown: the destructor detaches.
    QQuickItem* shown = loadPicture(QStringLiteral("source: feed"));
    ASSERT_NE(shown, nullptr);
    // The earlier switch to other already detached once, so deleting this item makes two detaches.
    EXPECT_EQ(feed.attaches, 2);
    delete shown;
    EXPECT_EQ(feed.detaches, 2);
    feed.present(twoColourFrame());  // nobody to wake
    settle();
}

// A picture hidden by itself or by a parent lets its feed rest, and takes it again when shown.
TEST_F(PictureTest, AHiddenPictureIsDetachedUntilShownAgain) {
    engine->rootContext()->setContextProperty(QStringLiteral("feed"), &feed);
    QQuickItem* card = load(QStringLiteral("Item { width: 100; height: 100; "
                                           "Picture { anchors.fill: parent; source: feed } }"),
                            QSize(100, 100));
    ASSERT_NE(card, nullptr);
    // The Picture is the card's only child item.
    auto* picture = card->childItems().value(0);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(feed.attaches, 1);
    // This red and blue frame is the one expected to remain after the picture is hidden.
    presentFromAnotherThread(twoColourFrame());

    card->setVisible(false);
    EXPECT_EQ(feed.detaches, 1) << "hidden with its parent";
    // The picture is hidden itself while the card is hidden, so showing the card again must not
    // reattach.
    picture->setVisible(false);
    card->setVisible(true);
    EXPECT_EQ(feed.attaches, 1) << "still hidden itself";
    EXPECT_EQ(feed.detaches, 1);
    // This blue frame goes to no sink, so after reattaching, pixel (25, 50) still shows red from
    // the earlier frame.
    feed.present(platform::PixelBuffer::create(200, 100, kBlue));  // nobody to wake
    settle();

    picture->setVisible(true);
    EXPECT_EQ(feed.attaches, 2);
    EXPECT_TRUE(picture->property("hasPicture").toBool()) << "the last frame shows meanwhile";
    EXPECT_TRUE(near(pixel(25, 50), Qt::red));
    presentFromAnotherThread(platform::PixelBuffer::create(200, 100, kBlue));
    EXPECT_TRUE(near(pixel(25, 50), Qt::blue));
}

TEST_F(PictureTest, AFeedThatDiesWhileShownIsNotCalledAgain) {
    QQuickItem* picture = loadPicture(QString());
    ASSERT_NE(picture, nullptr);
    // The feed is owned here, so reset destroys it while the picture still uses it as its source.
    auto dying = std::make_unique<CountingFeed>();
    picture->setProperty("source", QVariant::fromValue<QObject*>(dying.get()));
    EXPECT_EQ(dying->attaches, 1);
    // A frame is handed over, then the feed is destroyed before the event loop runs.
    dying->present(twoColourFrame());
    dying.reset();
    settle();
    // Once its feed is destroyed, the source property reads null.
    EXPECT_EQ(picture->property("source").value<QObject*>(), nullptr);

    picture->setProperty("source", QVariant::fromValue<QObject*>(&other));
    EXPECT_EQ(other.attaches, 1) << "the dead feed was left alone, the new one attached";
}

TEST_F(PictureTest, AStillShowsWhileNoFrameDoes) {
    // A 50 × 50 green PNG in the temp folder serves as the still.
    const QString path = QDir(QDir::tempPath()).filePath(QStringLiteral("still.png"));
    QImage still(50, 50, QImage::Format_RGB32);
    still.fill(Qt::green);
    ASSERT_TRUE(still.save(path));
    QQuickItem* picture = loadPicture(
        QStringLiteral("source: feed; still: \"%1\"").arg(QUrl::fromLocalFile(path).toString()));
    ASSERT_NE(picture, nullptr);
    // The still alone makes hasPicture true, before any frame arrives.
    EXPECT_TRUE(picture->property("hasPicture").toBool());
    EXPECT_TRUE(near(pixel(50, 50), Qt::green));
    feed.present(twoColourFrame());
    settle();
    // The first frame takes the still's place.
    EXPECT_TRUE(near(pixel(25, 50), Qt::red));
}

// A clip's thumbnail as a still: the thumbnail provider answers later.
class ThumbnailStillTest : public PictureTest {
protected:
    // Overrides the harness hook so the model gets a real ThumbnailProvider built from main.
    std::shared_ptr<ThumbnailProvider> makeThumbnails() override {
        return std::make_shared<ThumbnailProvider>(main);
    }
};

TEST_F(ThumbnailStillTest, AClipsThumbnailShowsAsTheStill) {
    clips->save(uitest::clipRecord("C1", 100));
    state->clipShelf().reload();
    const auto file = ThumbnailProvider::thumbnailURL("C1");
    ASSERT_TRUE(file.has_value());
    std::filesystem::create_directories(file->parent_path());
    QImage thumbnail(64, 36, QImage::Format_RGB32);
    thumbnail.fill(Qt::blue);
    // The JPEG is written where the provider looks for C1. Compression shifts the colours, which
    // is why the check below allows a tolerance of 12.
    ASSERT_TRUE(thumbnail.save(QString::fromStdString(file->string()), "JPG", 95));

    QQuickItem* picture = loadPicture(QStringLiteral("still: \"image://thumbnail/C1\""));
    ASSERT_NE(picture, nullptr);
    // The provider answers asynchronously, so the loop polls up to 200 times at 5 ms each (about
    // one second).
    for (int i = 0; i < 200 && !picture->property("hasPicture").toBool(); ++i) {
        QTest::qWait(5);
        settle();
    }
    ASSERT_TRUE(picture->property("hasPicture").toBool());
    EXPECT_TRUE(near(pixel(50, 50), Qt::blue, 12));
}

// An image provider whose answers the test gives; it keeps a weak hold on each response.
class HeldImageProvider final : public QQuickAsyncImageProvider {
public:
    // A response finishes only when the test calls answer; its texture is built from an empty
    // image.
    class Response final : public QQuickImageResponse {
    public:
        [[nodiscard]] QQuickTextureFactory* textureFactory() const override {
            return QQuickTextureFactory::textureFactoryForImage(QImage());
        }
        void answer() { emit finished(); }
    };

    // Each request's response is recorded through a QPointer, so the test can see it become null
    // once deleted.
    QQuickImageResponse* requestImageResponse(const QString&, const QSize&) override {
        auto* response = new Response;
        responses->push_back(response);
        return response;
    }

    // Shared so that the test keeps the list after the engine takes ownership of the provider.
    std::shared_ptr<std::vector<QPointer<Response>>> responses =
        std::make_shared<std::vector<QPointer<Response>>>();
};

TEST_F(PictureTest, AnAnswerForAPictureThatWentIsStillFreed) {
    auto* provider = new HeldImageProvider;  // the engine owns it
    const auto responses = provider->responses;
    engine->addImageProvider(QStringLiteral("held"), provider);
    QQuickItem* picture = loadPicture(QStringLiteral("still: \"image://held/C1\""));
    ASSERT_NE(picture, nullptr);
    ASSERT_FALSE(responses->empty());
    // The picture is deleted while its response is still unanswered.
    delete picture;
    for (const auto& response : *responses) {
        // The response must still exist after the item that asked for it is gone.
        ASSERT_FALSE(response.isNull());
        response->answer();
    }
    // The test expects answered responses to be freed with deleteLater; sending the DeferredDelete
    // events carries out those deletions now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto& response : *responses) {
        EXPECT_TRUE(response.isNull()) << "an answered response was never freed";
    }
}

}  // namespace
}  // namespace velmora::test
