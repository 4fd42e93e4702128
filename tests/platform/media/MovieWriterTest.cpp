/*
 * Tests MovieWriter end to end by writing frames to a QuickTime file, inspecting the result with
 * libavformat, and reading it back through MovieReader. The reader checks size, frame rate,
 * duration, each frame's time and frame order, which the indexed test clip makes readable from the
 * pixels. The helpers supply the inputs and inspection: indexedFrames decodes a generated clip and
 * scales it to BGRA, noiseFrame fills a 1280x720 frame with random bytes, and probe reads the
 * single stream's codec, pixel format, colour tags, time base and brand. The failure tests cover a
 * file-size limit (run in a child process), /dev/full, bad paths and sizes, cancelling, and
 * destroying an unfinished writer.
 */
#include "platform/media/MovieWriter.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <random>
#include <vector>

#include "platform/PixelBuffer.h"
#include "platform/media/BGRAScaler.h"
#include "platform/media/FFmpegHandles.h"
#include "platform/media/MovieReader.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/media/TestClip.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// The frames of an indexed test clip, as BGRA frames of the given size.
std::vector<std::shared_ptr<PixelBuffer>> indexedFrames(int count, int width, int height) {
    // The clip is always generated at 320x180, so every frame goes through the scaler to reach the
    // requested size. If generation fails, the empty result makes the caller's frame-count
    // assertion fail.
    const fs::path source = test::sandbox() / "source.mov";
    std::vector<std::shared_ptr<PixelBuffer>> frames;
    if (!test::writeIndexedClip(source, count, 320, 180)) {
        return frames;
    }
    // A null error pointer is passed; if opening fails the reader is null, the loop never runs and
    // fewer frames than requested come back.
    auto reader = MovieReader::open(source, nullptr);
    BGRAScaler scaler("test");
    while (reader) {
        auto decoded = reader->nextFrame();
        if (!decoded) {
            break;
        }
        auto frame = PixelBuffer::create(width, height);
        scaler.scale(decoded->view(), *frame);
        frames.push_back(std::move(frame));
    }
    return frames;
}

// Every byte, alpha included, is pseudo-random, so the encoder finds little to compress. The fixed
// seed makes each run write the same frames.
std::shared_ptr<PixelBuffer> noiseFrame(unsigned seed) {
    auto frame = PixelBuffer::create(1280, 720);
    std::minstd_rand noise(seed);
    for (int y = 0; y < frame->height(); ++y) {
        std::uint8_t* row = frame->row(y);
        for (int x = 0; x < frame->width() * 4; ++x) {
            row[x] = std::uint8_t(noise());
        }
    }
    return frame;
}

// Each default is none, unspecified or 0/1, so a probe that gives up leaves values that fail the
// test's expectations rather than match them.
struct StreamFacts {
    std::string container;
    AVCodecID codec = AV_CODEC_ID_NONE;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    AVColorSpace space = AVCOL_SPC_UNSPECIFIED;
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    AVRational timeBase{0, 1};
    std::string brand;
};

// Returns the defaults when the file cannot be opened, its stream info cannot be read, or it holds
// anything other than exactly one stream. InputPtr owns the context only once opening has
// succeeded.
StreamFacts probe(const fs::path& path) {
    StreamFacts facts;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) {
        return facts;
    }
    InputPtr input(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0 || raw->nb_streams != 1) {
        return facts;
    }
    const AVStream* stream = raw->streams[0];
    facts.container = raw->iformat->name;
    facts.codec = stream->codecpar->codec_id;
    facts.format = static_cast<AVPixelFormat>(stream->codecpar->format);
    facts.space = stream->codecpar->color_space;
    facts.primaries = stream->codecpar->color_primaries;
    facts.transfer = stream->codecpar->color_trc;
    facts.range = stream->codecpar->color_range;
    facts.timeBase = stream->time_base;
    // The mov demuxer exposes the ftyp major brand as metadata; the test expects the QuickTime
    // brand, which is padded with two spaces.
    if (const AVDictionaryEntry* brand = av_dict_get(raw->metadata, "major_brand", nullptr, 0)) {
        facts.brand = brand->value;
    }
    return facts;
}

TEST(MovieWriterTest, WritesAQuickTimeH264MovieAtThirtyFramesASecond) {
    // 45 frames at 30 per second give the 1.5 second duration checked below.
    constexpr int kFrames = 45;
    const auto frames = indexedFrames(kFrames, 1280, 720);
    ASSERT_EQ(frames.size(), std::size_t(kFrames));
    const fs::path path = test::sandbox() / "out.mov";
    std::string error;
    auto writer = MovieWriter::open(path, 1280, 720, &error);
    ASSERT_TRUE(writer) << error;
    for (const auto& frame : frames) {
        ASSERT_TRUE(writer->append(ImageView::of(*frame))) << writer->error();
    }
    ASSERT_TRUE(writer->finish()) << writer->error();
    EXPECT_EQ(writer->status(), MovieWriter::Status::Finished);
    EXPECT_EQ(writer->framesAppended(), kFrames);
    // Destroying a writer after finish must keep the file, unlike the abandoned writer in the
    // cancel test.
    writer.reset();  // a finished movie stays

    const StreamFacts facts = probe(path);
    EXPECT_NE(facts.container.find("mov"), std::string::npos);
    EXPECT_EQ(facts.brand, "qt  ");
    EXPECT_EQ(facts.codec, AV_CODEC_ID_H264);
    // 4:2:0 H.264 tagged BT.709 for matrix, primaries and transfer, at limited (MPEG) range.
    EXPECT_EQ(facts.format, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(facts.space, AVCOL_SPC_BT709);
    EXPECT_EQ(facts.primaries, AVCOL_PRI_BT709);
    EXPECT_EQ(facts.transfer, AVCOL_TRC_BT709);
    EXPECT_EQ(facts.range, AVCOL_RANGE_MPEG);
    EXPECT_EQ(facts.timeBase.num, 1);
    EXPECT_EQ(facts.timeBase.den, 30);

    auto reader = MovieReader::open(path, &error);
    ASSERT_TRUE(reader) << error;
    EXPECT_EQ(reader->track().width, 1280);
    EXPECT_EQ(reader->track().height, 720);
    EXPECT_DOUBLE_EQ(reader->track().frameRate, 30.0);
    EXPECT_NEAR(reader->track().durationSeconds, kFrames / 30.0, 1e-9);
    int n = 0;
    // Frame n must start at n/30 s (frame 30 at 1.0 s), and its drawn index must equal n, which
    // proves order and that no frames were dropped or repeated.
    while (auto frame = reader->nextFrame()) {
        EXPECT_NEAR(frame->timeSeconds(), n / 30.0, 1e-9) << n;
        EXPECT_EQ(test::readFrameIndex(frame->view()), n);
        ++n;
    }
    EXPECT_EQ(reader->status(), MovieReader::Status::Completed);
    EXPECT_EQ(n, kFrames);
}

// BGRA comes back as the same colours through the BT.709 tags, and pictures of another size or
// format are scaled to the movie's size.
TEST(MovieWriterTest, ConvertsBGRAWithTheTaggedMatrixAndScalesOtherSources) {
    const fs::path path = test::sandbox() / "colour.mov";
    std::string error;
    auto writer = MovieWriter::open(path, 320, 180, &error);
    ASSERT_TRUE(writer) << error;
    // The check below compares byte c of each value, low byte first, with BGRA channel c, so
    // 0xFF2890C8 means B=0xC8, G=0x90, R=0x28.
    const std::uint32_t colours[] = {0xFF2890C8u, 0xFFE0E0E0u, 0xFF1040A0u};
    // The movie's size (converted only) and a larger one (scaled as well).
    int made = 0;
    for (const std::uint32_t colour : colours) {
        // Alternates 1, 2, 1: the first and third colours come at the movie's 320x180, the second
        // at 640x360 and must be scaled down.
        const int scale = 1 + (made++ % 2);
        auto frame = PixelBuffer::create(320 * scale, 180 * scale, colour);
        ASSERT_TRUE(writer->append(ImageView::of(*frame)));
    }
    // A decoded YUV picture of another size.
    const fs::path source = test::sandbox() / "source.mov";
    // A decoded YUV frame at 640x360 is a third kind of input, with another format and another
    // size.
    ASSERT_TRUE(test::writeIndexedClip(source, 1, 640, 360));
    auto sourceReader = MovieReader::open(source, &error);
    ASSERT_TRUE(sourceReader) << error;
    auto decoded = sourceReader->nextFrame();
    ASSERT_TRUE(decoded);
    ASSERT_TRUE(writer->append(decoded->view()));
    ASSERT_TRUE(writer->finish()) << writer->error();

    auto reader = MovieReader::open(path, &error);
    ASSERT_TRUE(reader) << error;
    BGRAScaler scaler("test");
    auto back = PixelBuffer::create(320, 180);
    for (const std::uint32_t colour : colours) {
        auto frame = reader->nextFrame();
        ASSERT_TRUE(frame);
        ASSERT_TRUE(scaler.scale(frame->view(), *back));
        // The frames are flat, so the centre pixel (160, 90) stands for the whole picture. Each
        // channel may differ by 4 levels after the YUV round trip.
        const std::uint8_t* px = back->row(90) + 160 * 4;
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(int(px[c]), int((colour >> (8 * c)) & 0xFF), 4) << std::hex << colour;
        }
    }
    auto last = reader->nextFrame();
    ASSERT_TRUE(last);
    // The fourth frame is the clip's frame 0, scaled down; its readable index shows it survived
    // the scaling.
    EXPECT_EQ(test::readFrameIndex(last->view()), 0);
}

// A camera's decoded JPEG pictures are full range whatever they say, in each of the decoder's
// formats: a flat 4:2:0 and 4:1:1 picture come back in the colours of full-range BT.601.
TEST(MovieWriterTest, JpegPicturesAreReadAtFullRange) {
    const fs::path path = test::sandbox() / "jpeg.mov";
    std::string error;
    auto writer = MovieWriter::open(path, 320, 180, &error);
    ASSERT_TRUE(writer) << error;
    // Both are full-range JPEG formats: 4:2:0 halves chroma in both directions, while 4:1:1 keeps
    // full height at quarter width.
    const AVPixelFormat formats[] = {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ411P};
    constexpr int kY = 80;
    constexpr int kU = 100;
    constexpr int kV = 160;
    for (const AVPixelFormat format : formats) {
        std::vector<std::uint8_t> bytes(std::size_t(av_image_get_buffer_size(format, 320, 180, 1)));
        std::uint8_t* planes[4] = {};
        ImageView view;
        // An alignment of 1 packs the planes back to back, so the U plane runs from planes[1] to
        // planes[2] and V from planes[2] to the buffer's end, as the fills assume.
        av_image_fill_arrays(planes, view.strides, bytes.data(), format, 320, 180, 1);
        const std::size_t luma = std::size_t(view.strides[0]) * 180;
        std::fill(bytes.begin(), bytes.begin() + std::ptrdiff_t(luma), std::uint8_t(kY));
        std::fill(planes[1], planes[2], std::uint8_t(kU));
        std::fill(planes[2], bytes.data() + bytes.size(), std::uint8_t(kV));
        for (int i = 0; i < 4; ++i) {
            view.planes[i] = planes[i];
        }
        view.width = 320;
        view.height = 180;
        view.format = format;
        ASSERT_TRUE(writer->append(view));
    }
    ASSERT_TRUE(writer->finish()) << writer->error();

    // Full-range BT.601: B, G, R.
    const double want[3] = {kY + 1.772 * (kU - 128),
                            kY - 0.344136 * (kU - 128) - 0.714136 * (kV - 128),
                            kY + 1.402 * (kV - 128)};
    auto reader = MovieReader::open(path, &error);
    ASSERT_TRUE(reader) << error;
    BGRAScaler scaler("test");
    auto back = PixelBuffer::create(320, 180);
    for (const AVPixelFormat format : formats) {
        auto frame = reader->nextFrame();
        ASSERT_TRUE(frame);
        ASSERT_TRUE(scaler.scale(frame->view(), *back));
        const std::uint8_t* px = back->row(90) + 160 * 4;
        // With Y=80, U=100 and V=160, full-range BT.601 gives B about 30.4, G about 66.8 and R
        // about 124.9. Reading the picture at limited range would stretch these visibly beyond the
        // tolerance of 4.
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(int(px[c]), want[c], 4) << av_get_pix_fmt_name(format) << " channel " << c;
        }
    }
}

// A file-size limit stands in for a full disk: the writes fail with EFBIG (SIGXFSZ ignored).
VELMORA_CHILD(writeBeyondSizeLimit) {
    // Sets both the soft and the hard limit to 256 KiB. Each failing step returns its own code so
    // the parent's wait shows which step failed; only 0 means the writer behaved.
    const rlimit limit{256 * 1024, 256 * 1024};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        return 10;
    }
    // SIGXFSZ would otherwise end the process, so it is ignored and the write instead fails with
    // EFBIG.
    std::signal(SIGXFSZ, SIG_IGN);
    const fs::path path = args.at(0);
    std::string error;
    auto writer = MovieWriter::open(path, 1280, 720, &error);
    if (!writer) {
        return 11;
    }
    bool written = true;
    // Stops at the first refused append, after at most 20 noise frames.
    for (unsigned i = 0; i < 20 && written; ++i) {
        written = writer->append(ImageView::of(*noiseFrame(i)));
    }
    // finish is called even after a failed append, and its result is combined with the appends'.
    written = writer->finish() && written;
    // The writer's message goes to stderr so it appears in the test's output when a code is
    // nonzero.
    std::fprintf(stderr, "writer error: %s\n", writer->error().c_str());
    if (written) {
        return 1;
    }
    // Requires the Failed status and the system's text for EFBIG in the message.
    if (writer->status() != MovieWriter::Status::Failed ||
        writer->error().find("File too large") == std::string::npos) {
        return 2;
    }
    // The partly written file must have been removed.
    return fs::exists(path) ? 3 : 0;
}

TEST(MovieWriterTest, AFailedWriteIsAnErrorAndLeavesNoFile) {
    const fs::path limited = test::sandbox() / "limited.mov";
    // Running in a child keeps the file-size limit and the ignored signal out of the test process.
    test::Child child("writeBeyondSizeLimit", {limited.string()});
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.wait(), 0);
    EXPECT_FALSE(fs::exists(limited));

    // A full device: every flush fails with ENOSPC, from the header on. The link is what the
    // writer removes.
    if (fs::exists("/dev/full")) {
        const fs::path full = test::sandbox() / "full.mov";
        // The writer removes the path it was given; here that path is the link, and the check
        // below confirms /dev/full itself remains.
        fs::create_symlink("/dev/full", full);
        std::string error;
        int errorNumber = 0;
        EXPECT_FALSE(MovieWriter::open(full, 1280, 720, {}, &error, &errorNumber));
        EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
        EXPECT_EQ(errorNumber, ENOSPC);
        EXPECT_FALSE(fs::is_symlink(full));
        EXPECT_TRUE(fs::exists("/dev/full"));
    }
}

TEST(MovieWriterTest, RefusesWhatItCannotWriteAndCancelRemovesTheMovie) {
    std::string error;
    const fs::path notAFolder = test::sandbox() / "plain";
    std::FILE* file = std::fopen(notAFolder.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    struct Case {
        fs::path path;
        int width;
        int height;
        int errorNumber;  // the system's error behind the refusal; 0 for none
    };
    // The first two cases fail in the file system and report ENOTDIR or ENOENT. An odd width of
    // 321 and a zero width are refused with no system error, reported as 0.
    const Case refused[] = {
        {notAFolder / "x.mov", 320, 180, ENOTDIR},
        {test::sandbox() / "missing" / "x.mov", 320, 180, ENOENT},
        {test::sandbox() / "odd.mov", 321, 180, 0},
        {test::sandbox() / "empty.mov", 0, 180, 0},
    };
    for (const Case& c : refused) {
        error.clear();
        // Starting at -1 shows that the writer really sets 0 when no system error lies behind the
        // refusal.
        int errorNumber = -1;
        EXPECT_FALSE(MovieWriter::open(c.path, c.width, c.height, {}, &error, &errorNumber))
            << c.path;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(errorNumber, c.errorNumber) << c.path;
        EXPECT_FALSE(fs::exists(c.path));
    }

    const fs::path cancelled = test::sandbox() / "cancelled.mov";
    const fs::path abandoned = test::sandbox() / "abandoned.mov";
    auto frame = PixelBuffer::create(320, 180);
    {
        auto writer = MovieWriter::open(cancelled, 320, 180, &error);
        ASSERT_TRUE(writer);
        // An empty view is refused without failing the writer, so the next append still succeeds.
        EXPECT_FALSE(writer->append(ImageView{}));  // no pixels: refused, the writer goes on
        EXPECT_TRUE(writer->append(ImageView::of(*frame)));
        // Cancelling removes the file at once, and every later append or finish is refused.
        writer->cancel();
        EXPECT_EQ(writer->status(), MovieWriter::Status::Cancelled);
        EXPECT_FALSE(writer->append(ImageView::of(*frame)));
        EXPECT_FALSE(writer->finish());
        EXPECT_FALSE(fs::exists(cancelled));
        // This writer gets one frame and is never finished. Its file exists while the writer lives
        // and is gone once the scope destroys it.
        auto unfinished = MovieWriter::open(abandoned, 320, 180, &error);
        ASSERT_TRUE(unfinished);
        EXPECT_TRUE(unfinished->append(ImageView::of(*frame)));
        EXPECT_TRUE(fs::exists(abandoned));
    }
    EXPECT_FALSE(fs::exists(abandoned));
}

}  // namespace
}  // namespace velmora::platform
