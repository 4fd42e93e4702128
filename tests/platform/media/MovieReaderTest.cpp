/*
 * Exercises MovieReader on clips from the test support that carry their frame index in the
 * picture. readAll turns a run of nextFrame calls into a list of indices, which the tests compare
 * with 0..n−1. Status moves from Reading to Completed, Failed or Cancelled; rewind returns it to
 * Reading; and frames keep their pictures after the reader is gone. A second group checks the
 * clips themselves: a 1/30 time base, BT.709 tags, reordered packets with B-frames, and an index
 * that survives aspect-fit scaling to BGRA.
 */
#include "platform/media/MovieReader.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "platform/PixelBuffer.h"
#include "platform/media/FFmpegHandles.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/media/TestClip.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// Frames are held so their pictures can be checked after later reads or a rewind; status and error
// are sampled once, after the last call.
struct ReadBack {
    std::vector<std::shared_ptr<VideoFrame>> frames;
    std::vector<int> indices;
    MovieReader::Status status = MovieReader::Status::Reading;
    std::string error;
};

// Reads until nextFrame() gives nothing; the cap only stops a reader that never ends.
ReadBack readAll(MovieReader& reader, int cap = 1000) {
    ReadBack back;
    // When the cap is what stops the loop, status is whatever the reader reports mid-file, as with
    // the 20-frame partial read below.
    while (static_cast<int>(back.frames.size()) < cap) {
        auto frame = reader.nextFrame();
        if (!frame) {
            break;
        }
        // The index is read at delivery, so a picture overwritten later would still show its
        // original index here.
        back.indices.push_back(test::readFrameIndex(frame->view()));
        back.frames.push_back(std::move(frame));
    }
    back.status = reader.status();
    back.error = reader.error();
    return back;
}

// Gives 0, 1, …, count − 1, the delivery order every intact clip must match.
std::vector<int> zeroTo(int count) {
    std::vector<int> indices(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        indices[std::size_t(i)] = i;
    }
    return indices;
}

// The decoder holds frames back for B-frame reordering and for its frame threads; only the drain
// at the end of the file brings the last ones out.
TEST(MovieReaderTest, DeliversEveryFrameInOrderUpToTheEnd) {
    struct Case {
        const char* name;
        bool bFrames;
    };
    // Both encodings are read: with B-frames the decoder reorders, and without them it does not.
    for (const Case& c : {Case{"bframes.mov", true}, Case{"ip.mov", false}}) {
        SCOPED_TRACE(c.name);
        const fs::path path = test::sandbox() / c.name;
        ASSERT_TRUE(test::writeIndexedClip(path, 90, 320, 180, c.bFrames));
        std::string error;
        auto reader = MovieReader::open(path, &error);
        ASSERT_NE(reader, nullptr) << error;

        const ReadBack back = readAll(*reader);
        EXPECT_EQ(back.indices, zeroTo(90));
        ASSERT_EQ(back.frames.size(), 90u);
        for (int n = 0; n < 90; ++n) {
            // Each frame's time is its index over 30, matching the 1/30 time base and one-tick
            // packets checked in TestClipTest.
            EXPECT_NEAR(back.frames[std::size_t(n)]->timeSeconds(), n / 30.0, 1e-9) << n;
        }
        EXPECT_EQ(back.status, MovieReader::Status::Completed);
        EXPECT_EQ(back.error, "");
        // Once Completed, further calls give nothing and the status stays put.
        EXPECT_EQ(reader->nextFrame(), nullptr);
        EXPECT_EQ(reader->status(), MovieReader::Status::Completed);

        // Frames keep their pictures after the reader and its decoder are gone.
        reader.reset();
        // The last frame's view is still readable after reader.reset() destroyed the reader and
        // its decoder.
        const ImageView last = back.frames.back()->view();
        EXPECT_EQ(last.format, AV_PIX_FMT_YUV420P);
        EXPECT_EQ(last.width, 320);
        EXPECT_EQ(last.height, 180);
        EXPECT_EQ(test::readFrameIndex(last), 89);
    }
}

TEST(MovieReaderTest, RewindReadsTheMovieAgainFromItsFirstFrame) {
    for (const bool bFrames : {true, false}) {
        SCOPED_TRACE(bFrames ? "with B-frames" : "I and P only");
        const fs::path path = test::sandbox() / (bFrames ? "rewind-b.mov" : "rewind-p.mov");
        ASSERT_TRUE(test::writeIndexedClip(path, 45, 320, 180, bFrames));
        std::string error;
        auto reader = MovieReader::open(path, &error);
        ASSERT_NE(reader, nullptr) << error;

        // After the end, and in the middle of the movie.
        const ReadBack first = readAll(*reader);
        ASSERT_EQ(first.status, MovieReader::Status::Completed);
        // Rewinding after the end must succeed and put the status back to Reading.
        ASSERT_TRUE(reader->rewind());
        EXPECT_EQ(reader->status(), MovieReader::Status::Reading);
        // Stopping at 20 leaves the reader mid-file with frames possibly held in the decoder, and
        // the next rewind must not let them leak into the following pass.
        const ReadBack partial = readAll(*reader, 20);
        ASSERT_TRUE(reader->rewind());
        const ReadBack again = readAll(*reader);
        EXPECT_EQ(partial.indices, zeroTo(20));
        EXPECT_EQ(again.indices, zeroTo(45));
        EXPECT_EQ(again.status, MovieReader::Status::Completed);
        // After a rewind, the first frame is back at time 0.
        EXPECT_NEAR(again.frames.front()->timeSeconds(), 0.0, 1e-9);
        // Pictures of the first pass are untouched by the second.
        EXPECT_EQ(test::readFrameIndex(first.frames[30]->view()), 30);

        ASSERT_TRUE(reader->rewind());
        // Cancel is final: rewind is refused afterwards and the status stays Cancelled.
        reader->cancel();
        EXPECT_FALSE(reader->rewind());
        EXPECT_EQ(reader->status(), MovieReader::Status::Cancelled);
    }
}

// readsFileAt must follow the opened file, not the path: renaming another clip over the path, or
// deleting it, makes it answer false.
TEST(MovieReaderTest, KnowsWhetherItsFileWasReplaced) {
    const fs::path path = test::sandbox() / "replaced.mov";
    const fs::path other = test::sandbox() / "other.mov";
    ASSERT_TRUE(test::writeIndexedClip(path, 10, 320, 180, false));
    ASSERT_TRUE(test::writeIndexedClip(other, 12, 320, 180, false));
    std::string error;
    auto reader = MovieReader::open(path, &error);
    ASSERT_NE(reader, nullptr) << error;
    EXPECT_TRUE(reader->readsFileAt(path));
    EXPECT_FALSE(reader->readsFileAt(other));
    fs::rename(other, path);
    EXPECT_FALSE(reader->readsFileAt(path));
    fs::remove(path);
    EXPECT_FALSE(reader->readsFileAt(path));
}

TEST(MovieReaderTest, DescribesTheTrack) {
    const fs::path path = test::sandbox() / "clip.mov";
    ASSERT_TRUE(test::writeIndexedClip(path, 90, 320, 180));
    std::string error;
    auto reader = MovieReader::open(path, &error);
    ASSERT_NE(reader, nullptr) << error;
    const MovieReader::Track& track = reader->track();
    EXPECT_EQ(track.width, 320);
    EXPECT_EQ(track.height, 180);
    EXPECT_EQ(track.displayWidth, 320);
    EXPECT_EQ(track.displayHeight, 180);
    EXPECT_EQ(track.rotationDegrees, 0);
    // Ninety frames at 30 per second give exactly 3 seconds.
    EXPECT_DOUBLE_EQ(track.durationSeconds, 3.0);
    EXPECT_DOUBLE_EQ(track.frameRate, 30.0);
    EXPECT_EQ(reader->status(), MovieReader::Status::Reading);
}

TEST(MovieReaderTest, ReportsTheDisplayRotationClockwise) {
    struct Case {
        int degrees;
        int displayWidth;
        int displayHeight;
    };
    // At 90 and 270 degrees the display size swaps width and height, while at 180 it keeps them;
    // the coded width and height never change.
    for (const Case& c : {Case{90, 180, 320}, Case{180, 320, 180}, Case{270, 180, 320}}) {
        SCOPED_TRACE(c.degrees);
        const fs::path path = test::sandbox() / ("rotated" + std::to_string(c.degrees) + ".mov");
        ASSERT_TRUE(test::writeRotatedClip(path, 3, 320, 180, c.degrees));
        std::string error;
        auto reader = MovieReader::open(path, &error);
        ASSERT_NE(reader, nullptr) << error;
        EXPECT_EQ(reader->track().rotationDegrees, c.degrees);
        EXPECT_EQ(reader->track().width, 320);
        EXPECT_EQ(reader->track().height, 180);
        EXPECT_EQ(reader->track().displayWidth, c.displayWidth);
        EXPECT_EQ(reader->track().displayHeight, c.displayHeight);
        // The pixels come as coded; turning them is the caller's business.
        auto frame = reader->nextFrame();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->view().width, 320);
        // Index 0 reads correctly only because the pixels arrive unrotated.
        EXPECT_EQ(test::readFrameIndex(frame->view()), 0);
    }
}

TEST(MovieReaderTest, MovieWithoutVideoTrackDoesNotOpen) {
    const fs::path path = test::sandbox() / "audio.mov";
    ASSERT_TRUE(test::writeAudioOnlyMovie(path));
    std::string error;
    EXPECT_EQ(MovieReader::open(path, &error), nullptr);
    // The error text is compared exactly.
    EXPECT_EQ(error, "no video track");
}

// A picture far larger than anything recorded or imported would cost gigabytes and seconds a frame.
TEST(MovieReaderTest, RefusesPicturesLargerThanTheLimitEitherWay) {
    // Each case is refused by one dimension alone, 16 pixels over the limit, while a side exactly
    // at the limit opens. The same file name is rewritten for each case.
    const int side = MovieReader::kMaxPictureSide;
    const struct {
        int width;
        int height;
        bool opens;
    } cases[] = {{side + 16, 32, false}, {32, side + 16, false}, {side, 32, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const fs::path path = test::sandbox() / "huge.mov";
        ASSERT_TRUE(test::writeIndexedClip(path, 1, c.width, c.height, false));
        std::string error;
        const auto reader = MovieReader::open(path, &error);
        EXPECT_EQ(reader != nullptr, c.opens) << error;
        if (!c.opens) {
            EXPECT_NE(error.find("larger than"), std::string::npos) << error;
        }
    }
}

TEST(MovieReaderTest, RefusesWhatIsNotALocalFile) {
    const fs::path clip = test::sandbox() / "clip.mov";
    ASSERT_TRUE(test::writeIndexedClip(clip, 3, 64, 64));
    // The plain path opens, with a null error pointer allowed, so each refusal below comes from
    // the path form alone.
    ASSERT_NE(MovieReader::open(clip, nullptr), nullptr);
    for (const fs::path& path :
         {fs::path("file://" + clip.string()), fs::path("http://127.0.0.1:9/clip.mov"),
          test::sandbox(), test::sandbox() / "missing.mov", fs::path()}) {
        SCOPED_TRACE(path);
        std::string error;
        EXPECT_EQ(MovieReader::open(path, &error), nullptr);
        EXPECT_NE(error, "");
    }
}

// Broken files end in a refusal to open or in Failed with a reason, after the frames that are
// really there (the truncated clip has 60, the damaged one 90 with its second half gone); never
// in Completed.
TEST(MovieReaderTest, BrokenMoviesFailWithAReason) {
    struct Case {
        const char* name;
        std::function<bool(const fs::path&)> write;
        bool opens;
        const char* errorPart;
    };
    const Case cases[] = {
        {"text.mov", test::writeNonMovieFile, false, "cannot open movie"},
        {"cut.mov", [](const fs::path& p) { return test::writeTruncatedClip(p, false); }, false,
         "cannot open movie"},
        {"cut-index-first.mov", [](const fs::path& p) { return test::writeTruncatedClip(p, true); },
         true, "truncated"},
        {"damaged.mov", [](const fs::path& p) { return test::writeDamagedClip(p, 90); }, true,
         "damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = test::sandbox() / c.name;
        ASSERT_TRUE(c.write(path));
        std::string error;
        auto reader = MovieReader::open(path, &error);
        if (!c.opens) {
            EXPECT_EQ(reader, nullptr);
            EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
            continue;
        }
        ASSERT_NE(reader, nullptr) << error;
        const ReadBack back = readAll(*reader);
        EXPECT_EQ(back.status, MovieReader::Status::Failed);
        EXPECT_NE(back.error.find(c.errorPart), std::string::npos) << back.error;
        // The intact first part arrives in order before the failure.
        ASSERT_GE(back.indices.size(), 5u);
        EXPECT_LT(back.indices.size(), 60u);
        EXPECT_EQ(std::vector<int>(back.indices.begin(), back.indices.begin() + 5), zeroTo(5));
        // Failed is final, like Completed: no further frames, and the status is unchanged.
        EXPECT_EQ(reader->nextFrame(), nullptr);
        EXPECT_EQ(reader->status(), MovieReader::Status::Failed);
    }
}

TEST(MovieReaderTest, CancelStopsReadingFromAnyThread) {
    const fs::path path = test::sandbox() / "clip.mov";
    ASSERT_TRUE(test::writeIndexedClip(path, 30, 64, 64));

    auto midway = MovieReader::open(path, nullptr);
    ASSERT_NE(midway, nullptr);
    for (int n = 0; n < 5; ++n) {
        ASSERT_NE(midway->nextFrame(), nullptr);
    }
    // join ensures the cancel from the other thread has returned before the status is checked.
    std::thread([&midway] { midway->cancel(); }).join();
    EXPECT_EQ(midway->status(), MovieReader::Status::Cancelled);
    EXPECT_EQ(midway->nextFrame(), nullptr);
    EXPECT_EQ(midway->status(), MovieReader::Status::Cancelled);
    // A cancel is not an error, so the error text stays empty.
    EXPECT_EQ(midway->error(), "");

    auto unread = MovieReader::open(path, nullptr);
    ASSERT_NE(unread, nullptr);
    // Cancelling before any read also yields no frame at all.
    unread->cancel();
    EXPECT_EQ(unread->nextFrame(), nullptr);
    EXPECT_EQ(unread->status(), MovieReader::Status::Cancelled);
}

// --- The test clips themselves ----------------------------------------------------------------

// The media tests lean on these properties: without reordering the drain test proves nothing.
TEST(TestClipTest, WritesTimeScale30AndReordersWithBFrames) {
    for (const bool bFrames : {true, false}) {
        SCOPED_TRACE(bFrames);
        const fs::path path = test::sandbox() / (bFrames ? "b.mov" : "ip.mov");
        ASSERT_TRUE(test::writeIndexedClip(path, 30, 64, 64, bFrames));
        AVFormatContext* raw = nullptr;
        ASSERT_EQ(avformat_open_input(&raw, path.c_str(), nullptr, nullptr), 0);
        platform::InputPtr input(raw);
        ASSERT_EQ(input->nb_streams, 1u);
        const AVStream* stream = input->streams[0];
        EXPECT_EQ(stream->time_base.num, 1);
        EXPECT_EQ(stream->time_base.den, 30);
        EXPECT_EQ(stream->codecpar->codec_id, AV_CODEC_ID_H264);
        EXPECT_EQ(stream->codecpar->color_primaries, AVCOL_PRI_BT709);
        EXPECT_EQ(stream->codecpar->color_trc, AVCOL_TRC_BT709);
        EXPECT_EQ(stream->codecpar->color_space, AVCOL_SPC_BT709);

        platform::PacketPtr packet(av_packet_alloc());
        std::vector<std::int64_t> presentation;
        // Packets arrive in file order. Each lasts one 1/30 tick, and their pts are collected so
        // presentation order can be compared with it.
        while (av_read_frame(input.get(), packet.get()) == 0) {
            EXPECT_EQ(packet->duration, 1);
            presentation.push_back(packet->pts);
            av_packet_unref(packet.get());
        }
        std::vector<std::int64_t> sorted = presentation;
        std::sort(sorted.begin(), sorted.end());
        std::vector<std::int64_t> expected(30);
        for (int n = 0; n < 30; ++n) {
            expected[std::size_t(n)] = n;
        }
        // Sorted, the pts are exactly 0..29, one per frame with no gaps.
        EXPECT_EQ(sorted, expected);
        // Only with B-frames does the file order differ from presentation order.
        EXPECT_EQ(presentation != sorted, bFrames);
    }
}

// A decoded frame aspect-fit into 1280 × 720 BGRA with a neutral letterbox, as the clip player
// shows it.
std::shared_ptr<PixelBuffer> letterboxed(const ImageView& src) {
    // The buffer starts with PixelBuffer's default fill, which becomes the bars around the
    // picture.
    auto dst = PixelBuffer::create(1280, 720);
    // The smaller ratio fits both sides. For example, 180 × 320 gives min(7.11, 2.25) = 2.25, so
    // 405 × 720, placed 437 pixels from the left edge.
    const double scale = std::min(1280.0 / src.width, 720.0 / src.height);
    // The min guards against rounding pushing a side past 1280 or 720.
    const int width = std::min(1280, int(std::lround(src.width * scale)));
    const int height = std::min(720, int(std::lround(src.height * scale)));
    platform::ScalerPtr context(sws_getContext(src.width, src.height, AVPixelFormat(src.format),
                                               width, height, AV_PIX_FMT_BGRA, SWS_BILINEAR,
                                               nullptr, nullptr, nullptr));
    if (!dst || !context) {
        return nullptr;
    }
    // Only plane 0 is used. It points at the top-left of the centred area, (720 − height) / 2 rows
    // down and 4 bytes per pixel across, and keeps the full row stride.
    std::uint8_t* out[4] = {dst->row((720 - height) / 2) + std::size_t((1280 - width) / 2) * 4};
    const int outStride[4] = {int(dst->bytesPerRow())};
    // The whole source height is scaled into the centred area; the rows and columns outside it
    // keep the fill.
    sws_scale(context.get(), src.planes, src.strides, 0, src.height, out, outStride);
    return dst;
}

TEST(TestClipTest, IndexReadsBackFromLetterboxedBGRA) {
    struct Case {
        int width;
        int height;
    };
    // Pillarboxed portrait, letterboxed wide, filling, and upscaled small.
    for (const Case& c : {Case{180, 320}, Case{640, 200}, Case{1280, 720}, Case{96, 54}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const fs::path path = test::sandbox() / "fit.mov";
        ASSERT_TRUE(test::writeIndexedClip(path, 12, c.width, c.height));
        auto reader = MovieReader::open(path, nullptr);
        ASSERT_NE(reader, nullptr);
        std::vector<int> indices;
        while (auto frame = reader->nextFrame()) {
            auto bgra = letterboxed(frame->view());
            ASSERT_NE(bgra, nullptr);
            indices.push_back(test::readFrameIndex(ImageView::of(*bgra)));
        }
        EXPECT_EQ(indices, zeroTo(12));
    }
}

TEST(TestClipTest, PicturesWithoutAnIndexReadAsNone) {
    // Uniform fills, including the neutral fill, carry no marker and must read as −1.
    for (const std::uint32_t fill : {PixelBuffer::kNeutralFill, 0xFFFFFFFFu, 0xFF000000u}) {
        auto buffer = PixelBuffer::create(1280, 720, fill);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(test::readFrameIndex(ImageView::of(*buffer)), -1) << std::hex << fill;
    }
    // A white picture with a black middle has a rim but no marker.
    auto framed = PixelBuffer::create(320, 180, 0xFFFFFFFFu);
    for (int y = 20; y < 160; ++y) {
        // Rows 20..159 get 280 black pixels from column 20, leaving a 20-pixel white rim on every
        // side.
        std::fill_n(reinterpret_cast<std::uint32_t*>(framed->row(y)) + 20, 280, 0xFF000000u);
    }
    EXPECT_EQ(test::readFrameIndex(ImageView::of(*framed)), -1);
    // A default ImageView also reads as −1 rather than failing.
    EXPECT_EQ(test::readFrameIndex(ImageView{}), -1);
}

}  // namespace
}  // namespace velmora::platform
