#include "platform/media/DecoderPicturePool.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include <cstring>
#include <string>
#include <vector>

#include "platform/media/FFmpegHandles.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/media/TestClip.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// Every picture of the movie, decoded into the pool when one is given, else by FFmpeg's own
// allocator. All pictures are held to the end, as a reader's ring holds them.
std::vector<FramePtr> decodeAll(const fs::path& path, DecoderPicturePool* pool) {
    std::vector<FramePtr> pictures;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "cannot open " << path;
        return pictures;
    }
    InputPtr format(raw);
    avformat_find_stream_info(format.get(), nullptr);
    const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodecParameters* parameters = format->streams[index]->codecpar;
    CodecPtr decoder(avcodec_alloc_context3(avcodec_find_decoder(parameters->codec_id)));
    avcodec_parameters_to_context(decoder.get(), parameters);
    decoder->thread_count = 1;
    if (pool != nullptr) {
        pool->attach(*decoder);
    }
    avcodec_open2(decoder.get(), decoder->codec, nullptr);
    PacketPtr packet(av_packet_alloc());
    auto drain = [&] {
        for (;;) {
            FramePtr picture(av_frame_alloc());
            if (avcodec_receive_frame(decoder.get(), picture.get()) < 0) {
                return;
            }
            pictures.push_back(std::move(picture));
        }
    };
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        if (packet->stream_index == index) {
            avcodec_send_packet(decoder.get(), packet.get());
            drain();
        }
        av_packet_unref(packet.get());
    }
    avcodec_send_packet(decoder.get(), nullptr);
    drain();
    return pictures;
}

// The visible pixels of two pictures are the same, plane by plane.
bool samePixels(const AVFrame& a, const AVFrame& b, std::string& why) {
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(AVPixelFormat(a.format));
    if (a.format != b.format || a.width != b.width || a.height != b.height || format == nullptr) {
        why = "shape differs";
        return false;
    }
    for (int plane = 0; plane < 3; ++plane) {
        const int shift = plane == 0 ? 0 : 1;
        const int rowBytes = AV_CEIL_RSHIFT(a.width, plane == 0 ? 0 : format->log2_chroma_w);
        const int rows = AV_CEIL_RSHIFT(a.height, shift == 0 ? 0 : format->log2_chroma_h);
        for (int y = 0; y < rows; ++y) {
            if (std::memcmp(a.data[plane] + std::ptrdiff_t(y) * a.linesize[plane],
                            b.data[plane] + std::ptrdiff_t(y) * b.linesize[plane],
                            std::size_t(rowBytes)) != 0) {
                why = "plane " + std::to_string(plane) + " row " + std::to_string(y);
                return false;
            }
        }
    }
    return true;
}

// Pictures in the pool's memory are those FFmpeg's allocator gives, bit for bit, at sizes that
// need padding, with B-frames held back for reordering; and a held picture is never decoded
// over: every one of them still reads its own index at the end.
TEST(DecoderPicturePoolTest, DecodesWhatFFmpegsOwnMemoryDecodesAndNeverReusesAHeldPicture) {
    struct Case {
        int width;
        int height;
        bool bFrames;
    };
    for (const Case& c : {Case{1280, 720, true}, Case{322, 182, false}, Case{64, 34, true}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const fs::path path = test::sandbox() / ("pool-" + std::to_string(c.width) + ".mov");
        ASSERT_TRUE(test::writeIndexedClip(path, 40, c.width, c.height, c.bFrames));

        DecoderPicturePool pool;
        const std::vector<FramePtr> ours = decodeAll(path, &pool);
        const std::vector<FramePtr> theirs = decodeAll(path, nullptr);
        ASSERT_EQ(ours.size(), 40u);
        ASSERT_EQ(theirs.size(), 40u);
        EXPECT_EQ(pool.picturesGiven(), 40);
        for (std::size_t n = 0; n < ours.size(); ++n) {
            std::string why;
            EXPECT_TRUE(samePixels(*ours[n], *theirs[n], why)) << "picture " << n << ": " << why;
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(ours[n]->data[0]) % 64, 0u);
        }
    }
}

// Pictures outlive the pool and the decoder that made them.
TEST(DecoderPicturePoolTest, PicturesOutliveThePool) {
    const fs::path path = test::sandbox() / "outlive.mov";
    ASSERT_TRUE(test::writeIndexedClip(path, 10, 320, 180, true));
    std::vector<FramePtr> pictures;
    {
        DecoderPicturePool pool;
        pictures = decodeAll(path, &pool);
    }
    ASSERT_EQ(pictures.size(), 10u);
    EXPECT_EQ(pictures.back()->format, AV_PIX_FMT_YUV420P);
}

}  // namespace
}  // namespace velmora::platform
