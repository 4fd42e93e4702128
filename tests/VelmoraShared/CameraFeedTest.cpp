/*
 * Tests CameraFeed, which takes camera pictures either as plain image views or as shared
 * CapturedFrame objects. It fits each picture to a 1280x720 frame, letterboxed or scaled in the
 * picture's own aspect, and keeps the newest one with its timestamp. ingest() says whether that
 * picture is judged clean, or gives no value when no frame could be taken. Frames come from a pool
 * whose size is set in the Config. resetVerdict() clears only the judgement, while forget() clears
 * the kept frame as well.
 */
#include "VelmoraShared/CameraFeed.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace velmora {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// A flat BGRx picture of one grey level.
struct Picture {
    // Rows are width*4 bytes with no padding, and every byte, the unused x byte too, holds level.
    Picture(int width, int height, std::uint8_t level)
        : bytes(std::size_t(width) * 4 * std::size_t(height), level) {
        view.width = width;
        view.height = height;
        view.format = AV_PIX_FMT_BGR0;
        view.planes[0] = bytes.data();
        view.strides[0] = width * 4;
    }
    std::vector<std::uint8_t> bytes;
    platform::ImageView view;
};

// A shared camera picture, as the camera layer hands one out; counts its readers.
class SharedPicture final : public platform::CapturedFrame {
public:
    SharedPicture(int width, int height, std::uint8_t level) : picture_(width, height, level) {}
    int width() const override { return picture_.view.width; }
    int height() const override { return picture_.view.height; }
    void read(const std::function<void(const platform::ImageView&)>& reader) const override {
        ++reads;
        reader(picture_.view);
    }
    mutable int reads = 0;

private:
    Picture picture_;
};

CameraFeed::Config letterbox() {
    // The 3 caps the frame pool at three frames, which the exhaustion test depends on.
    return {CameraFeed::Shape::Letterbox, kWidth, kHeight, 0, 3, "com.qelvarn.velmora.tests"};
}

CameraFeed::Config ownAspect() {
    return {CameraFeed::Shape::OwnAspect, kWidth, kHeight, 0, 3, "com.qelvarn.velmora.tests"};
}

// Feeds the same picture n times; the verdict after the last.
bool feedTimes(CameraFeed& feed, const platform::ImageView& view, int n) {
    bool clean = false;
    for (int i = 0; i < n; ++i) {
        // Timestamps run 1, 2, 3 and so on, so the last one is n; an ingest with no verdict counts
        // as not clean.
        clean = feed.ingest(view, double(i + 1)).value_or(false);
    }
    return clean;
}

TEST(CameraFeedTest, LetterboxedFramesAreJudgedByTheirPictureOnly) {
    CameraFeed feed(letterbox());
    // A black 4:3 camera inside the grey letterbox stays below the black floor.
    const Picture black(640, 480, 0);
    // Twenty black frames are never judged clean, yet the newest is still kept at the full
    // 1280x720 size with timestamp 20.
    EXPECT_FALSE(feedTimes(feed, black.view, 20));
    const auto newest = feed.newest();
    ASSERT_NE(newest.picture.frame(), nullptr);
    EXPECT_EQ(newest.picture.frame()->width(), kWidth);
    EXPECT_EQ(newest.picture.frame()->height(), kHeight);
    EXPECT_EQ(newest.at, 20.0);

    // A steady grey one settles after the detector's stable run.
    const Picture grey(640, 480, 120);
    // The grey run is counted from its first frame: ten grey frames are not enough and the
    // eleventh is clean.
    EXPECT_FALSE(feedTimes(feed, grey.view, 10));
    EXPECT_TRUE(feedTimes(feed, grey.view, 1));
    EXPECT_TRUE(feed.newest().isClean);

    // A new input starts over; forgetting leaves nothing.
    feed.resetVerdict();
    EXPECT_FALSE(feed.newest().isClean);
    // After the reset the run starts over, so five grey frames, short of eleven, are not clean.
    EXPECT_FALSE(feedTimes(feed, grey.view, 5));
    feed.forget();
    const auto forgotten = feed.newest();
    EXPECT_TRUE(forgotten.picture.empty());
    // forget() also sets the time back to zero and clears the verdict.
    EXPECT_EQ(forgotten.at, 0.0);
    EXPECT_FALSE(forgotten.isClean);
}

TEST(CameraFeedTest, OwnAspectFramesAreScaledDownToTheBoundButNeverUp) {
    struct Case {
        int width, height, wantWidth, wantHeight;
    };
    for (const Case& c :
         {Case{1920, 1080, 1280, 720}, Case{320, 240, 320, 240}, Case{1440, 1080, 960, 720}}) {
        CameraFeed feed(ownAspect());
        const Picture picture(c.width, c.height, 90);
        ASSERT_TRUE(feed.ingest(picture.view, 1.0).has_value());
        const auto frame = feed.newest().picture.frame();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->width(), c.wantWidth) << c.width;
        EXPECT_EQ(frame->height(), c.wantHeight) << c.width;
    }
}

TEST(CameraFeedTest, ASharedPictureOfTheFrameSizeIsKeptAsItIsAndJudgedInPlace) {
    CameraFeed feed(letterbox());
    std::shared_ptr<const SharedPicture> first;
    for (int i = 0; i < 11; ++i) {
        auto shared = std::make_shared<SharedPicture>(kWidth, kHeight, 120);
        if (!first) {
            first = shared;
        }
        // The eleventh identical picture (i == 10) is the first judged clean, matching the
        // eleven-frame run above.
        EXPECT_EQ(feed.ingest(shared, 1.0), i == 10);
    }
    const auto newest = feed.newest();
    EXPECT_EQ(newest.picture.frame(), nullptr) << "nothing is copied";
    ASSERT_NE(newest.picture.captured(), nullptr);
    EXPECT_TRUE(newest.isClean);
    EXPECT_EQ(first.use_count(), 1) << "an older picture is let go at once";

    // Any other size, and any shared picture of an own-aspect feed, is scaled into a frame.
    const auto small = std::make_shared<SharedPicture>(640, 480, 120);
    ASSERT_TRUE(feed.ingest(small, 2.0).has_value());
    EXPECT_NE(feed.newest().picture.frame(), nullptr);
    EXPECT_EQ(feed.newest().picture.captured(), nullptr);
    CameraFeed bounded(ownAspect());
    // Even at exactly the bound, an own-aspect feed copies the shared picture into a pooled frame.
    ASSERT_TRUE(bounded.ingest(std::make_shared<SharedPicture>(kWidth, kHeight, 120), 1.0));
    EXPECT_NE(bounded.newest().picture.frame(), nullptr);
    EXPECT_EQ(bounded.newest().picture.captured(), nullptr);
}

TEST(CameraFeedTest, AnExhaustedPoolDropsThePictureAndKeepsTheNewestFrame) {
    CameraFeed feed(letterbox());  // at most three frames
    const Picture picture(640, 480, 60);
    std::vector<std::shared_ptr<const platform::PixelBuffer>> held;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(feed.ingest(picture.view, double(i + 1)).has_value());
        // Holding each newest frame keeps it out of the pool, so after three pictures the pool is
        // empty.
        held.push_back(feed.newest().picture.frame());
    }
    // The fourth picture is dropped with no verdict, and the newest stays the one from time 3.
    EXPECT_FALSE(feed.ingest(picture.view, 4.0).has_value());
    EXPECT_EQ(feed.newest().at, 3.0);
    held.clear();
    // Releasing the held frames returns them to the pool, so the picture at time 5 is taken again.
    EXPECT_TRUE(feed.ingest(picture.view, 5.0).has_value());
}

}  // namespace
}  // namespace velmora
