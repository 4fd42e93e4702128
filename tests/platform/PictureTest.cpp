/*
 * Tests Picture, which holds either a PixelBuffer or a CapturedFrame, or nothing when given no
 * pointer or a null one. Its accessors report which kind it holds, and read gives the held
 * picture's ImageView to a callback. TaggedFrame is a one-byte CapturedFrame whose view carries a
 * caller-chosen format, so a view seen in read can be traced back to that frame.
 */
#include "platform/Picture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace velmora::platform {
namespace {

// A captured picture of a size of its own whose view says which picture it is.
class TaggedFrame final : public CapturedFrame {
public:
    // Only width, height, format, the first plane and its stride are set; the single plane is the
    // one member byte, with a stride of 1.
    TaggedFrame(int width, int height, int format) {
        view_.width = width;
        view_.height = height;
        view_.format = format;
        view_.planes[0] = &byte_;
        view_.strides[0] = 1;
    }
    [[nodiscard]] int width() const override { return view_.width; }
    [[nodiscard]] int height() const override { return view_.height; }
    // The test compares this address with the plane in the view it reads, to show that read passed
    // on this frame's own view.
    [[nodiscard]] const std::uint8_t* pixels() const { return &byte_; }
    // The reader is called once and synchronously, before read returns.
    void read(const std::function<void(const ImageView&)>& reader) const override { reader(view_); }

private:
    std::uint8_t byte_ = 0;
    ImageView view_;
};

// What a picture holds decides what it says of itself and how it reads; a null pointer of either
// kind holds nothing.
TEST(PictureTest, SaysWhatItHoldsAndReadsEitherKindAsAView) {
    int reads = 0;
    const auto count = [&reads](const ImageView&) { ++reads; };
    for (const Picture& none : {Picture(), Picture(std::shared_ptr<PixelBuffer>()),
                                Picture(std::shared_ptr<const CapturedFrame>())}) {
        EXPECT_TRUE(none.empty());
        EXPECT_EQ(none.width(), 0);
        EXPECT_EQ(none.height(), 0);
        EXPECT_EQ(none.frame(), nullptr);
        EXPECT_EQ(none.captured(), nullptr);
        EXPECT_EQ(none.identity(), nullptr);
        // An empty picture never calls the reader, which the zero count below confirms.
        none.read(count);
    }
    EXPECT_EQ(reads, 0) << "nothing to read";

    const std::shared_ptr<PixelBuffer> frame = PixelBuffer::create(6, 4);
    // The value only has to differ from the PixelBuffer's format, so that a view carrying it can
    // only have come from TaggedFrame.
    constexpr int kTag = 1000;
    const auto tagged = std::make_shared<TaggedFrame>(8, 2, kTag);
    struct Case {
        const char* name;
        Picture picture;
        int width;
        int height;
        const void* held;
        bool isFrame;
        int format;  // of the view read
        const std::uint8_t* pixels;
    };
    const Case cases[] = {
        {"BGRA frame", frame, 6, 4, frame.get(), true, ImageView::kFormatBGRA, frame->data()},
        {"captured picture", tagged, 8, 2, tagged.get(), false, kTag, tagged->pixels()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.picture.empty());
        EXPECT_EQ(c.picture.width(), c.width);
        EXPECT_EQ(c.picture.height(), c.height);
        // frame() answers only for a PixelBuffer and captured() only for a CapturedFrame, while
        // identity() gives the held object's address for both.
        EXPECT_EQ(c.picture.frame().get(), c.isFrame ? c.held : nullptr);
        EXPECT_EQ(c.picture.captured().get(), c.isFrame ? nullptr : c.held);
        EXPECT_EQ(c.picture.identity(), c.held);
        reads = 0;
        c.picture.read([&](const ImageView& view) {
            ++reads;
            EXPECT_EQ(view.format, c.format);
            EXPECT_EQ(view.width, c.width);
            EXPECT_EQ(view.planes[0], c.pixels);
        });
        EXPECT_EQ(reads, 1);
    }
    // The two owners are the local pointer and the Picture in cases[0], which is still alive here.
    EXPECT_EQ(frame.use_count(), 2) << "shared, not copied";
}

}  // namespace
}  // namespace velmora::platform
