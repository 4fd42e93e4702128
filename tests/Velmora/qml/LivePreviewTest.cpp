/*
 * Tests the LivePreview card using a fake camera, published to QML as fakeCamera, whose
 * isReceiving flag is the only signal the card gets. A ManualAnimationDriver is installed after
 * the base SetUp and removed before the base TearDown, so runAnimations advances animation time by
 * hand. The tests cover which placeholder shows, the fade-out when frames start arriving, the 16:9
 * inner card and the mirroring pass-through. The last test runs against the program's state and a
 * fake camera session that pushes a real frame.
 */
#include <QQmlContext>

#include "Velmora/core/pictures/FrameFeed.h"
#include "tests/Velmora/qml/QmlHarness.h"

namespace velmora::test {
namespace {

// The camera as the card reads it; its frames are not looked at here.
class FakeCamera : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isReceiving MEMBER isReceiving NOTIFY isReceivingChanged)
    Q_PROPERTY(velmora::FrameFeed* frames READ frames CONSTANT)
public:
    void setReceiving(bool receiving) {
        isReceiving = receiving;
        emit isReceivingChanged();
    }
    // Always null; the card's frame output is not examined by these tests.
    FrameFeed* frames() const { return nullptr; }
    bool isReceiving = false;
signals:
    void isReceivingChanged();
};

class LivePreviewTest : public QmlTest {
protected:
    void SetUp() override {
        QmlTest::SetUp();
        driver_.install();
    }
    void TearDown() override {
        driver_.uninstall();
        QmlTest::TearDown();
    }
    // The receiving flag is set before load, so the card's first evaluation already sees it.
    QQuickItem* loadCard(bool hasCamera, bool receiving) {
        camera_.setReceiving(receiving);
        engine->rootContext()->setContextProperty(QStringLiteral("fakeCamera"), &camera_);
        // The Rectangle named overlay checks that a child supplied by the caller ends up inside
        // the card.
        return load(QStringLiteral("LivePreview { width: 320; height: 200; camera: fakeCamera; "
                                   "hasCamera: %1; Rectangle { objectName: \"overlay\"; "
                                   "anchors.fill: parent; color: \"transparent\" } }")
                        .arg(hasCamera ? QLatin1String("true") : QLatin1String("false")),
                    QSize(320, 200));
    }
    // Animations start from the event loop.
    void runAnimations() {
        // One hundred steps of 10 give 1000 units of driver time. Events are processed before each
        // step so that animations queued on the event loop have started.
        for (int i = 0; i < 100; ++i) {
            QCoreApplication::processEvents();
            driver_.advanceBy(10);
        }
        settle();
    }
    // Requires near-full opacity, so a placeholder that is still fading out does not count as
    // shown.
    static bool shows(QQuickItem* item) { return item->isVisible() && item->opacity() > 0.99; }

    ManualAnimationDriver driver_;
    FakeCamera camera_;
};

TEST_F(LivePreviewTest, PlaceholderFollowsTheCamerasThenTheFrames) {
    struct Case {
        bool hasCamera;
        bool receiving;
        const char* placeholder;
    };
    // Having no camera wins over receiving; a camera that is not receiving shows starting; a
    // camera that is receiving shows no placeholder.
    const Case cases[] = {
        {false, true, "noCamera"},
        {false, false, "noCamera"},
        {true, false, "starting"},
        {true, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.placeholder);
        QQuickItem* card = loadCard(c.hasCamera, c.receiving);
        ASSERT_NE(card, nullptr);
        runAnimations();
        EXPECT_EQ(card->property("placeholder").toString(), QLatin1String(c.placeholder));
        EXPECT_EQ(child(card, "noCameraPlaceholder")->isVisible(),
                  QLatin1String(c.placeholder) == QLatin1String("noCamera"));
        EXPECT_EQ(shows(child(card, "startingPlaceholder")),
                  QLatin1String(c.placeholder) == QLatin1String("starting"));
        EXPECT_NE(child(card, "overlay"), nullptr) << "the caller's overlay is in the card";
    }
}

TEST_F(LivePreviewTest, StartingFadesOutWhenFramesArriveAndTheCardKeeps16To9) {
    QQuickItem* card = loadCard(true, false);
    ASSERT_NE(card, nullptr);
    QQuickItem* starting = child(card, "startingPlaceholder");
    runAnimations();
    EXPECT_TRUE(shows(starting));
    const QImage before = grab();
    // Point y 4 lies in the 10-pixel band above the 180-high card and y 14 lies inside it, so
    // black from either one passes.
    EXPECT_TRUE(near(before.pixelColor(160, 4), QColor(0, 0, 0), 3) ||
                near(before.pixelColor(160, 14), QColor(0, 0, 0), 3))
        << "black ground";

    camera_.setReceiving(true);
    // The placeholder name clears at once, but the item stays visible at full opacity until
    // animation time advances.
    EXPECT_EQ(card->property("placeholder").toString(), QString());
    EXPECT_TRUE(starting->isVisible()) << "it fades out, it is not cut";
    EXPECT_EQ(starting->opacity(), 1.0);
    runAnimations();
    EXPECT_FALSE(starting->isVisible()) << starting->opacity();

    QQuickItem* inner = child(card, "liveCard");
    // A width of 320 at 16:9 gives 320 × 9 / 16 = 180, and (200 − 180) / 2 = 10 leaves 10 pixels
    // above.
    EXPECT_DOUBLE_EQ(inner->width(), 320);
    EXPECT_DOUBLE_EQ(inner->height(), 180);
    EXPECT_DOUBLE_EQ(inner->y(), 10) << "centred";
    QQuickItem* picture = child(card, "livePicture");
    // Mirrored defaults to true and follows the card's own mirrored property.
    EXPECT_TRUE(picture->property("mirrored").toBool());
    card->setProperty("mirrored", false);
    EXPECT_FALSE(picture->property("mirrored").toBool());
}

TEST_F(LivePreviewTest, OnTheModelItShowsTheProgramsCameraAndWaitsForItsFrames) {
    QQuickItem* card =
        load(QStringLiteral("LivePreview { width: 320; height: 180 }"), QSize(320, 180));
    ASSERT_NE(card, nullptr);
    // No camera is listed before the refresh, so the card reports noCamera.
    EXPECT_EQ(card->property("placeholder").toString(), QStringLiteral("noCamera"));
    state->recorder().refreshCameras();
    settleAll();
    runAnimations();
    EXPECT_EQ(card->property("placeholder").toString(), QStringLiteral("starting"))
        << "a camera is listed, no frame came yet";
    EXPECT_TRUE(shows(child(card, "startingPlaceholder")));

    // The camera source runs (the model decides that) and its frames reach the card.
    state->cameraSource().setActive(true, std::nullopt);
    settleAll();
    // A 640 by 480 frame that the card is later expected to show as red.
    auto frame = platform::PixelBuffer::create(640, 480, 0xFFFF0000u);
    ASSERT_TRUE(sourceCameras->session()->pushFrame(platform::ImageView::of(*frame)));
    settleAll();
    runAnimations();
    EXPECT_EQ(card->property("placeholder").toString(), QString());
    // Point (160, 90) is the centre of the 320 by 180 card.
    EXPECT_TRUE(near(pixel(card, {160, 90}), Qt::red));
    // The camera source is switched off again once the frame has been checked.
    state->cameraSource().setActive(false, std::nullopt);
    settleAll();
}

}  // namespace
}  // namespace velmora::test

#include "LivePreviewTest.moc"
