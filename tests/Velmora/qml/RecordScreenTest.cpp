#include <QKeyEvent>

#include "VelmoraShared/ClipLibrary.h"
#include "tests/Velmora/qml/QmlHarness.h"

namespace velmora::test {
namespace {

using Case = RecordingEngine::State::Case;

class RecordScreenTest : public QmlTest {
protected:
    // The model started as the program starts it, the panel open on the record screen.
    QQuickItem* openScreen() {
        state->bootstrap();
        state->panel().setMenuOpen(true);
        state->panel().setRoute(MenuRoute::Record);
        state->publish();
        settleAll();
        return loadFile(QStringLiteral("record/RecordScreen.qml"), QSize(400, 340));
    }
    // Bright, steady frames from the camera until the model calls the picture clean.
    void becomeClean() {
        const auto frame = platform::PixelBuffer::create(640, 480, 0xFF808080u);
        for (int i = 0; i < 12 && !state->cameraSource().feedIsClean(); ++i) {
            const auto session = sourceCameras->session();
            ASSERT_TRUE(session && session->pushFrame(platform::ImageView::of(*frame)));
            settleAll();
        }
        ASSERT_TRUE(state->cameraSource().feedIsClean());
        settle();
    }
    // A Return the keyboard repeats while the key is held.
    void repeatReturn() {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"),
                        true);
        QCoreApplication::sendEvent(window_.get(), &press);
        settleAll();
        settle();
    }
    Case recorder() const { return state->recorder().state().kind; }

    struct Shown {
        QString chip;
        QString hint;  // empty: no hint line
        bool enabled;
    };
    Shown shown(QQuickItem* screen) {
        auto* hint = child(screen, "hint");
        return {child(screen, "chipText")->property("text").toString(),
                hint->isVisible() ? hint->property("text").toString() : QString(),
                child(screen, "primaryButton")->isEnabled()};
    }
};

TEST_F(RecordScreenTest, TheScreenShowsEachStepOfARecording) {
    QQuickItem* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(recorder(), Case::Ready);
    auto expect = [&](const char* chip, const char* hint, bool enabled) {
        const Shown now = shown(screen);
        EXPECT_EQ(now.chip, QString::fromUtf8(chip));
        EXPECT_EQ(now.hint, QString::fromUtf8(hint));
        EXPECT_EQ(now.enabled, enabled);
    };
    {
        SCOPED_TRACE("ready, the picture not yet clean: only the chip speaks");
        expect("WARMING", "", true);
        EXPECT_EQ(child(screen, "timer")->property("text").toString(), QStringLiteral("0:00"));
    }
    {
        SCOPED_TRACE("a press arms; a second one drops the start");
        click(child(screen, "primaryButton"));
        EXPECT_TRUE(state->recording().arming());
        expect("STARTING", "Waiting for a clean image…", true);
        click(child(screen, "primaryButton"));
        EXPECT_FALSE(state->recording().arming());
        expect("WARMING", "", true);
    }
    becomeClean();
    {
        SCOPED_TRACE("clean");
        expect("READY", "Press ⏎ to record", true);
    }
    {
        SCOPED_TRACE("a press on a clean picture records at once");
        click(child(screen, "primaryButton"));
        EXPECT_EQ(recorder(), Case::Recording);
        expect("REC", "", true);
        EXPECT_FALSE(child(screen, "ghost")->isVisible()) << "no first frame yet";
    }
}

// The status chip reads on the card while the camera is still starting, as when a press arms the
// recording before the camera's first frame: its lightest text against its capsule, as drawn.
TEST_F(RecordScreenTest, TheStatusChipReadsWhileTheCameraStarts) {
    QQuickItem* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    click(child(screen, "primaryButton"));
    ASSERT_EQ(shown(screen).chip, QStringLiteral("STARTING"));
    ASSERT_TRUE(child(screen, "startingPlaceholder")->isVisible());
    QQuickItem* chip = child(screen, "statusChip");
    const QRectF text = sceneRect(child(screen, "chipText"));
    for (const auto appearance : {Palette::Appearance::Light, Palette::Appearance::Dark}) {
        palette()->setAppearance(appearance);
        settle();
        const QImage image = grab();
        const QPoint padding =
            chip->mapToScene(QPointF(chip->width() - 4, chip->height() / 2)).toPoint();
        const QColor ground = image.pixelColor(padding);
        QColor lightest = ground;
        for (int y = qFloor(text.top()); y < qCeil(text.bottom()); ++y) {
            for (int x = qFloor(text.left()); x < qCeil(text.right()); ++x) {
                const QColor c = image.pixelColor(x, y);
                lightest = c.lightness() > lightest.lightness() ? c : lightest;
            }
        }
        EXPECT_GE(contrastRatio(lightest, ground), 4.5)
            << lightest.name().toStdString() << " on " << ground.name().toStdString();
    }
}

// A disabled record button still tells what it is for when the pointer rests on it.
TEST_F(RecordScreenTest, TheDisabledButtonShowsItsTooltip) {
    QQuickItem* root =
        load(QStringLiteral("Item { width: 200; height: 120\n"
                            "    RecordButton { objectName: \"button\"; x: 74; y: 40;"
                            " enabled: false; face: \"disabled\"; tip: \"Start recording\" } }"),
             QSize(200, 120));
    ASSERT_NE(root, nullptr);
    QObject* tip = tooltipShownFor(child(root, "button"));
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->property("text").toString(), QStringLiteral("Start recording"));
}

TEST_F(RecordScreenTest, ReturnWorksAsSoonAsTheScreenAppears) {
    QQuickItem* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    becomeClean();

    key(Qt::Key_Return);
    EXPECT_EQ(recorder(), Case::Recording);

    // Other keys pass by.
    key(Qt::Key_Space);
    EXPECT_EQ(recorder(), Case::Recording);

    key(Qt::Key_Return);
    settleAll();
    EXPECT_NE(recorder(), Case::Recording) << "a fresh press stops and saves";
}

TEST_F(RecordScreenTest, AHeldReturnAlternatesTheArmButNeverStopsTheRecordingItStarted) {
    QQuickItem* screen = openScreen();
    ASSERT_NE(screen, nullptr);

    // Not clean: the press arms, its repeats drop and arm again.
    key(Qt::Key_Return);
    EXPECT_TRUE(state->recording().arming());
    repeatReturn();
    EXPECT_FALSE(state->recording().arming());
    repeatReturn();
    EXPECT_TRUE(state->recording().arming());

    // The clean picture starts the recording while the key is still held.
    becomeClean();
    ASSERT_EQ(recorder(), Case::Recording);
    repeatReturn();
    repeatReturn();
    EXPECT_EQ(recorder(), Case::Recording);
}

// The camera stops in the middle of a recording: the recording ends, what it recorded is kept as
// a clip, and the screen stays to say that the camera stopped; a retry gets ready again.
TEST_F(RecordScreenTest, ACameraThatStopsWhileRecordingKeepsTheClipAndSaysSo) {
    QQuickItem* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    becomeClean();
    key(Qt::Key_Return);
    ASSERT_EQ(recorder(), Case::Recording);
    constexpr std::chrono::nanoseconds kTick{1'000'000'000 / 30};
    const auto frame = platform::PixelBuffer::create(640, 480, 0xFF808080u);
    for (int i = 0; i < 10; ++i) {
        const auto session = sourceCameras->session();
        ASSERT_TRUE(session && session->pushFrame(platform::ImageView::of(*frame)));
        advance(kTick);
        settleAll();
    }
    ASSERT_EQ(recorder(), Case::Recording);
    ASSERT_GT(state->recorder().elapsed(), 0.0);
    for (int i = 0; i < 60 && recorder() == Case::Recording; ++i) {
        advance(kTick);
        settleAll();
    }
    settleAll();
    EXPECT_EQ(recorder(), Case::Failed);
    const Shown now = shown(screen);
    EXPECT_EQ(now.chip, QStringLiteral("FAILED"));
    EXPECT_EQ(now.hint, QStringLiteral("The camera stopped — clip saved"));
    EXPECT_TRUE(now.enabled);
    EXPECT_EQ(state->panel().route(), MenuRoute::Record);
    EXPECT_EQ(ClipLibrary::all().size(), 1U);

    click(child(screen, "primaryButton"));
    EXPECT_EQ(recorder(), Case::Ready);
}

TEST_F(RecordScreenTest, LeavingDropsAnArmedStartAndCloseCancels) {
    QQuickItem* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    key(Qt::Key_Return);
    ASSERT_TRUE(state->recording().arming());
    state->panel().setRoute(MenuRoute::Home);
    EXPECT_FALSE(state->recording().arming());

    state->panel().setRoute(MenuRoute::Record);
    becomeClean();
    key(Qt::Key_Return);
    ASSERT_EQ(recorder(), Case::Recording);
    click(child(screen, "closeButton"));
    settleAll();
    EXPECT_EQ(recorder(), Case::Ready);
    EXPECT_EQ(state->panel().route(), MenuRoute::Home);
    EXPECT_TRUE(clips->clips.empty());
}

}  // namespace
}  // namespace velmora::test
