/*
 * Writes small H.264 movies in a mov container whose every frame shows its own index as a 6×6
 * pattern of black and white blocks, writes files that are odd on purpose (audio only, cut short,
 * damaged, plain text), and reads the index back from a decoded picture. writeClip draws each
 * frame with drawIndex and encodes it through libx264; the public writers wrap it and use
 * keepIfWritten to delete the file when writing fails. readFrameIndex finds the white rim along
 * the middle lines, samples every block with LumaReader and readBlock, checks the 20 ring blocks
 * against kMarker and assembles the 16 inner bits. readTurnedFrameIndex turns a
 * four-byte-per-pixel buffer upright before reading it.
 */
#include "tests/support/media/TestClip.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <system_error>

#include <vector>
#include "platform/media/FFmpegHandles.h"

namespace velmora::test {

namespace {

// The frame layout, in 96ths of the picture's width and height: a rim of 6, then six blocks of
// 14, then a rim of 6.
constexpr int kUnits = 96;
constexpr int kRim = 6;
constexpr int kBlock = 14;
// One rim, six blocks and one rim add up to 6 + 6·14 + 6 = 96 = kUnits, so the grid fills the
// picture exactly; changing one of these constants means keeping that sum.
constexpr int kGrid = 6;
// The 20 blocks of the grid's outer ring, clockwise from the top-left corner, first block in
// the highest bit. Not symmetric under a half turn, so an upside-down frame does not read.
constexpr std::uint32_t kMarker = 0xB38E5;
// A 6×6 grid has 4·(6−1) = 20 blocks in its outer ring and a 4×4 inside of 16 blocks, one bit
// each, so an index runs from 0 to 65535.
constexpr int kRingLength = 20;
constexpr int kIndexBits = 16;

constexpr int kFramesPerSecond = 30;
constexpr int kGopFrames = 12;
// Studio-range black and white, matching the AVCOL_RANGE_MPEG range set on the encoder; the chroma
// planes get the neutral value so the picture has no colour.
constexpr std::uint8_t kLumaBlack = 16;
constexpr std::uint8_t kLumaWhite = 235;
constexpr std::uint8_t kChromaNeutral = 128;

// Where a block of the outer ring sits in kMarker; -1 inside the ring.
int ringPosition(int row, int column) {
    // Numbers the ring clockwise from 0 to 19: the top row gives 0…5, the right column 6…10, the
    // bottom row 11…15 from right to left, and the left column 16…19 going up. For example (row 5,
    // column 0) gives 10 + 5 = 15, and (row 1, column 0) gives 15 + 4 = 19.
    if (row == 0) {
        return column;
    }
    if (column == kGrid - 1) {
        return kGrid - 1 + row;
    }
    if (row == kGrid - 1) {
        return 2 * (kGrid - 1) + (kGrid - 1 - column);
    }
    if (column == 0) {
        return 3 * (kGrid - 1) + (kGrid - 1 - row);
    }
    return -1;
}

bool blockIsWhite(int row, int column, int index) {
    const int ring = ringPosition(row, column);
    if (ring >= 0) {
        // Ring position 0 is kMarker's bit 19, its highest bit, so the pattern reads clockwise
        // from the top-left corner.
        return ((kMarker >> (kRingLength - 1 - ring)) & 1u) != 0;
    }
    // Inner blocks are numbered row by row from 0 to 15; block 0 at (1, 1) takes the index's bit
    // 15, its highest, which is the order readFrameIndex shifts bits back in.
    const int bit = (row - 1) * (kGrid - 2) + (column - 1);
    return ((index >> (kIndexBits - 1 - bit)) & 1) != 0;
}

// The grid block a pixel row or column falls into, or -1 on the rim.
std::vector<int> blocksAlong(int length) {
    std::vector<int> blocks(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) {
        // Maps each pixel's centre to a unit, floor((i + 0.5)·96 / length). With length 320, pixel
        // 20 gives 3936 / 640 = 6, block 0, and pixel 300 gives 90, which is rim.
        const int unit = (2 * i + 1) * kUnits / (2 * length);
        blocks[std::size_t(i)] = unit < kRim || unit >= kUnits - kRim ? -1 : (unit - kRim) / kBlock;
    }
    return blocks;
}

void drawIndex(AVFrame* frame, int index) {
    const std::vector<int> columns = blocksAlong(frame->width);
    const std::vector<int> rows = blocksAlong(frame->height);
    for (int y = 0; y < frame->height; ++y) {
        std::uint8_t* luma = frame->data[0] + std::ptrdiff_t(y) * frame->linesize[0];
        const int row = rows[std::size_t(y)];
        for (int x = 0; x < frame->width; ++x) {
            const int column = columns[std::size_t(x)];
            // The rim is drawn white, so a reader finds the picture's edge as the first bright
            // pixel.
            const bool white = row < 0 || column < 0 || blockIsWhite(row, column, index);
            luma[x] = white ? kLumaWhite : kLumaBlack;
        }
    }
    // Chroma planes are half the width and height in 4:2:0, hence width / 2 bytes on height / 2
    // rows; writeClip accepts only even sizes, so nothing is lost to rounding.
    for (int plane = 1; plane <= 2; ++plane) {
        for (int y = 0; y < frame->height / 2; ++y) {
            std::memset(frame->data[plane] + std::ptrdiff_t(y) * frame->linesize[plane],
                        kChromaNeutral, std::size_t(frame->width / 2));
        }
    }
}

// Luma of one pixel on a 0 … 255 scale, whatever the view's format.
class LumaReader {
public:
    // Keeps a reference to the view, which must outlive the reader; pixel formats other than the
    // three listed make readable() false.
    explicit LumaReader(const platform::ImageView& view) : view_(view) {
        switch (view.format) {
            case AV_PIX_FMT_YUV420P:
                kind_ = Kind::StudioLuma;
                break;
            case AV_PIX_FMT_YUVJ420P:
                kind_ = Kind::FullLuma;
                break;
            case platform::ImageView::kFormatBGRA:
                kind_ = Kind::BGRA;
                break;
            default:
                kind_ = Kind::Unknown;
        }
    }

    [[nodiscard]] bool readable() const { return kind_ != Kind::Unknown; }

    [[nodiscard]] int at(int x, int y) const {
        const std::uint8_t* row = view_.planes[0] + std::ptrdiff_t(y) * view_.strides[0];
        switch (kind_) {
            case Kind::StudioLuma: {
                // Stretches 16…235 to 0…255 and clamps whatever the encoder pushed outside it: 235
                // becomes 219·255/219 = 255, and 16 becomes 0.
                const int value = (int(row[x]) - kLumaBlack) * 255 / (kLumaWhite - kLumaBlack);
                return value < 0 ? 0 : (value > 255 ? 255 : value);
            }
            case Kind::FullLuma:
                return row[x];
            case Kind::BGRA: {
                const std::uint8_t* px = row + std::ptrdiff_t(x) * 4;
                // Bytes are taken in B, G, R order; the weights add up to 256, so after the shift
                // by 8 a pure white pixel still reads 255.
                return (19 * px[0] + 183 * px[1] + 54 * px[2]) >> 8;
            }
            case Kind::Unknown:
                break;
        }
        return 0;
    }

private:
    enum class Kind { Unknown, StudioLuma, FullLuma, BGRA };
    const platform::ImageView& view_;
    Kind kind_ = Kind::Unknown;
};

constexpr int kBright = 128;     // the rim is found where luma first crosses this
constexpr int kSureWhite = 160;  // a block's mean luma above this is white
constexpr int kSureBlack = 96;   // below this black; between the two the frame is no index frame

// --- Writing --------------------------------------------------------------------------------

struct OutputCloser {
    // Runs on every early return through OutputPtr; it closes the file only when the format writes
    // to one and the file was opened, then frees the context.
    void operator()(AVFormatContext* context) const {
        if (context->pb != nullptr && (context->oformat->flags & AVFMT_NOFILE) == 0) {
            avio_closep(&context->pb);
        }
        avformat_free_context(context);
    }
};
using OutputPtr = std::unique_ptr<AVFormatContext, OutputCloser>;
using platform::CodecPtr;
using platform::FramePtr;
using platform::PacketPtr;

OutputPtr openMovieOutput(const std::filesystem::path& path) {
    AVFormatContext* raw = nullptr;
    // The mov muxer is named outright, so the container does not depend on the path's extension.
    if (avformat_alloc_output_context2(&raw, nullptr, "mov", path.c_str()) < 0 || raw == nullptr) {
        return nullptr;
    }
    return OutputPtr(raw);
}

// Opens the file and writes the header with time scale 30 for video tracks. With indexFirst the
// movie's index is moved in front of the media data when the movie is finished.
bool startMovie(AVFormatContext* output, const std::filesystem::path& path,
                bool indexFirst = false) {
    if (avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) {
        return false;
    }
    platform::AVOptions options;
    // A time scale of 30 matches kFramesPerSecond, so one tick of the track is one frame.
    options.set("video_track_timescale", "30");
    if (indexFirst) {
        options.set("movflags", "+faststart");
    }
    return avformat_write_header(output, options.address()) >= 0;
}

// Sends one frame (null: flush) and writes every packet that comes out.
bool encode(AVCodecContext* encoder, const AVFrame* frame, AVFormatContext* output,
            AVStream* stream, AVPacket* packet) {
    if (avcodec_send_frame(encoder, frame) < 0) {
        return false;
    }
    for (;;) {
        const int code = avcodec_receive_packet(encoder, packet);
        // EAGAIN means the encoder wants more input; EOF follows a flush once everything is
        // drained. Both end this call successfully.
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) {
            return true;
        }
        if (code < 0) {
            return false;
        }
        // Every frame lasts one tick of the encoder's 1/30 s time base; rescaling is still needed
        // because the muxer may change the stream's time base when it writes the header.
        packet->duration = 1;
        av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        if (av_interleaved_write_frame(output, packet) < 0) {
            return false;
        }
    }
}

// writeClip unpacks these fields by position and the public writers fill them by brace order, so
// reordering fields silently changes what every caller asks for.
struct ClipShape {
    int frameCount = 0;
    int width = 0;
    int height = 0;
    bool bFrames = true;
    int rotationDegrees = 0;
    bool indexFirst = false;
    bool bt709 = true;
};

bool writeClip(const std::filesystem::path& path, const ClipShape& shape) {
    const auto [frameCount, width, height, bFrames, rotationDegrees, indexFirst, bt709] = shape;
    // At most 65536 frames keeps every index within 16 bits; sizes of at least 32 and even fit
    // 4:2:0 and stay readable; a rotation must be a multiple of 90 degrees.
    if (frameCount < 1 || frameCount > (1 << kIndexBits) || width < 32 || height < 32 ||
        width % 2 != 0 || height % 2 != 0 || rotationDegrees % 90 != 0) {
        return false;
    }
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    OutputPtr output = openMovieOutput(path);
    if (codec == nullptr || !output) {
        return false;
    }
    AVStream* stream = avformat_new_stream(output.get(), nullptr);
    CodecPtr encoder(avcodec_alloc_context3(codec));
    FramePtr frame(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    if (stream == nullptr || !encoder || !frame || !packet) {
        return false;
    }

    encoder->width = width;
    encoder->height = height;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = AVRational{1, kFramesPerSecond};
    encoder->framerate = AVRational{kFramesPerSecond, 1};
    encoder->sample_aspect_ratio = AVRational{1, 1};
    encoder->gop_size = kGopFrames;
    // With two B-frames the encoder hands out packets out of presentation order, which the flush
    // at the end has to drain.
    encoder->max_b_frames = bFrames ? 2 : 0;
    encoder->color_range = AVCOL_RANGE_MPEG;
    encoder->color_primaries = bt709 ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
    encoder->color_trc = bt709 ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
    encoder->colorspace = bt709 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    // Formats that keep codec headers apart from the packets need the encoder to emit them as
    // extradata.
    if ((output->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    platform::AVOptions encoderOptions;
    encoderOptions.set("preset", "veryfast");
    // A fixed B-frame pattern: the adaptive one may choose none on such simple pictures.
    encoderOptions.set("x264-params", bFrames ? "log=-1:b-adapt=0" : "log=-1");
    if (avcodec_open2(encoder.get(), codec, encoderOptions.address()) < 0 ||
        avcodec_parameters_from_context(stream->codecpar, encoder.get()) < 0) {
        return false;
    }
    stream->time_base = encoder->time_base;
    if (rotationDegrees != 0) {
        auto* matrix = reinterpret_cast<std::int32_t*>(
            av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(std::int32_t)));
        if (matrix == nullptr) {
            return false;
        }
        // Setting takes the clockwise angle; av_display_rotation_get reads it back negated.
        av_display_rotation_set(matrix, rotationDegrees);
    }
    if (!startMovie(output.get(), path, indexFirst)) {
        return false;
    }

    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    // The buffer is allocated once; av_frame_make_writable in the loop gives a fresh one whenever
    // the encoder still holds a reference to the previous frame.
    if (av_frame_get_buffer(frame.get(), 0) < 0) {
        return false;
    }
    for (int n = 0; n < frameCount; ++n) {
        if (av_frame_make_writable(frame.get()) < 0) {
            return false;
        }
        drawIndex(frame.get(), n);
        frame->pts = n;
        if (!encode(encoder.get(), frame.get(), output.get(), stream, packet.get())) {
            return false;
        }
    }
    // The null frame flushes the frames the encoder still holds back, and only then does the
    // trailer write the movie's index.
    return encode(encoder.get(), nullptr, output.get(), stream, packet.get()) &&
           av_write_trailer(output.get()) >= 0;
}

// Removes what a failed writer left behind.
bool keepIfWritten(bool written, const std::filesystem::path& path) {
    if (!written) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    return written;
}

// The mean luma over the middle of a block of the picture at (left, top) of the given size;
// -1 when the block is neither clearly white nor clearly black, else 0 or 1.
int readBlock(const LumaReader& luma, int left, int top, int width, int height, int row,
              int column) {
    // The middle two sevenths of the block stay clear of compression and scaling blur.
    const int u0 = kRim + column * kBlock + 5;
    const int v0 = kRim + row * kBlock + 5;
    const int x0 = left + u0 * width / kUnits;
    const int x1 = std::max(x0 + 1, left + (u0 + 4) * width / kUnits);
    const int y0 = top + v0 * height / kUnits;
    const int y1 = std::max(y0 + 1, top + (v0 + 4) * height / kUnits);
    long sum = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            sum += luma.at(x, y);
        }
    }
    const long mean = sum / (long(x1 - x0) * (y1 - y0));
    if (mean >= kSureWhite) {
        return 1;
    }
    // A mean between kSureBlack and kSureWhite gives −1, so a blurred or mixed block fails the
    // whole frame instead of guessing a bit.
    return mean <= kSureBlack ? 0 : -1;
}

}  // namespace

bool writeIndexedClip(const std::filesystem::path& path, int frameCount, int width, int height,
                      bool bFrames) {
    return keepIfWritten(writeClip(path, {frameCount, width, height, bFrames, 0, false, true}),
                         path);
}

bool writeBt601Clip(const std::filesystem::path& path, int frameCount, int width, int height) {
    return keepIfWritten(writeClip(path, {frameCount, width, height, true, 0, false, false}), path);
}

bool writeRotatedClip(const std::filesystem::path& path, int frameCount, int width, int height,
                      int rotationDegrees) {
    return keepIfWritten(
        writeClip(path, {frameCount, width, height, true, rotationDegrees, false, true}), path);
}

int readFrameIndex(const platform::ImageView& view) {
    const LumaReader luma(view);
    if (!view.hasPixels() || !luma.readable()) {
        return -1;
    }
    // The rim is the outermost bright line across the middle of the picture, whether the
    // picture fills the view or sits in a letterbox.
    const int midY = view.height / 2;
    const int midX = view.width / 2;
    int left = 0;
    // Scanning inward from each edge along the middle row and column skips any dark letterbox bars
    // and stops on the white rim.
    while (left < view.width && luma.at(left, midY) < kBright) {
        ++left;
    }
    int right = view.width - 1;
    while (right > left && luma.at(right, midY) < kBright) {
        --right;
    }
    int top = 0;
    while (top < view.height && luma.at(midX, top) < kBright) {
        ++top;
    }
    int bottom = view.height - 1;
    while (bottom > top && luma.at(midX, bottom) < kBright) {
        --bottom;
    }
    const int width = right - left + 1;
    const int height = bottom - top + 1;
    // Rims closer together than 32 pixels are not a frame this file wrote, since writeClip refuses
    // smaller sizes.
    if (width < 32 || height < 32) {
        return -1;
    }

    int index = 0;
    // Blocks are visited row by row: ring blocks must match kMarker, which also rejects a frame
    // turned upside down, and each inner block shifts in one bit, so the first inner block ends up
    // in bit 15.
    for (int row = 0; row < kGrid; ++row) {
        for (int column = 0; column < kGrid; ++column) {
            const int value = readBlock(luma, left, top, width, height, row, column);
            if (value < 0) {
                return -1;
            }
            const int ring = ringPosition(row, column);
            if (ring >= 0) {
                if (value != int((kMarker >> (kRingLength - 1 - ring)) & 1u)) {
                    return -1;
                }
            } else {
                index = (index << 1) | value;
            }
        }
    }
    return index;
}

int readTurnedFrameIndex(const platform::PixelBuffer& frame, int degrees) {
    // Turning back by degrees is turning on clockwise by the rest of the full turn.
    const int back = (360 - degrees % 360) % 360;
    const bool quarter = back == 90 || back == 270;
    const int w = frame.width();
    const int h = frame.height();
    // A quarter turn swaps width and height; for back = 90 each target pixel (x, y) is taken from
    // (y, h − 1 − x) of the source.
    const auto upright = platform::PixelBuffer::create(quarter ? h : w, quarter ? w : h);
    for (int y = 0; y < upright->height(); ++y) {
        for (int x = 0; x < upright->width(); ++x) {
            const int fromX = back == 90    ? y
                              : back == 180 ? w - 1 - x
                              : back == 270 ? w - 1 - y
                                            : x;
            const int fromY = back == 90    ? h - 1 - x
                              : back == 180 ? h - 1 - y
                              : back == 270 ? x
                                            : y;
            // Copies four bytes per pixel, so the source buffer is read as four-byte pixels.
            std::memcpy(upright->row(y) + std::size_t(x) * 4,
                        frame.row(fromY) + std::size_t(fromX) * 4, 4);
        }
    }
    return readFrameIndex(platform::ImageView::of(*upright));
}

bool writeAudioOnlyMovie(const std::filesystem::path& path) {
    constexpr int kSampleRate = 8000;
    constexpr int kSamplesPerPacket = 1000;
    auto write = [&path]() {
        OutputPtr output = openMovieOutput(path);
        PacketPtr packet(av_packet_alloc());
        if (!output || !packet) {
            return false;
        }
        AVStream* stream = avformat_new_stream(output.get(), nullptr);
        if (stream == nullptr) {
            return false;
        }
        AVCodecParameters* parameters = stream->codecpar;
        parameters->codec_type = AVMEDIA_TYPE_AUDIO;
        parameters->codec_id = AV_CODEC_ID_PCM_S16LE;
        parameters->sample_rate = kSampleRate;
        av_channel_layout_default(&parameters->ch_layout, 1);
        parameters->bits_per_coded_sample = 16;
        parameters->block_align = 2;
        parameters->frame_size = kSamplesPerPacket;
        stream->time_base = AVRational{1, kSampleRate};
        if (!startMovie(output.get(), path)) {
            return false;
        }
        // Eight packets of 1000 silent 16-bit mono samples, 2000 bytes each, make one second at
        // 8000 Hz.
        for (int n = 0; n < kSampleRate / kSamplesPerPacket; ++n) {
            if (av_new_packet(packet.get(), kSamplesPerPacket * 2) < 0) {
                return false;
            }
            std::memset(packet->data, 0, std::size_t(packet->size));
            // Timestamps count samples and are rescaled, because the muxer may have changed the
            // stream's time base while writing the header.
            packet->pts = packet->dts = av_rescale_q(std::int64_t(n) * kSamplesPerPacket,
                                                     AVRational{1, kSampleRate}, stream->time_base);
            packet->duration =
                av_rescale_q(kSamplesPerPacket, AVRational{1, kSampleRate}, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(output.get(), packet.get()) < 0) {
                return false;
            }
        }
        return av_write_trailer(output.get()) >= 0;
    };
    return keepIfWritten(write(), path);
}

bool writeTruncatedClip(const std::filesystem::path& path, bool indexFirst) {
    // A 60-frame 320×180 clip cut to half its bytes. With indexFirst the index stays whole and
    // media data is lost; without it the index, written last by the trailer, goes with the second
    // half.
    if (!keepIfWritten(writeClip(path, {60, 320, 180, true, 0, indexFirst, true}), path)) {
        return false;
    }
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec) {
        std::filesystem::resize_file(path, size / 2, ec);
    }
    return keepIfWritten(!ec, path);
}

bool writeDamagedClip(const std::filesystem::path& path, int frameCount) {
    if (!writeIndexedClip(path, frameCount, 320, 180)) {
        return false;
    }
    std::vector<char> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Walk the top-level boxes (32-bit big-endian size, then the type) to the media data.
    auto readU32 = [&bytes](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            value = (value << 8) | std::uint8_t(bytes[at + i]);
        }
        return value;
    };
    std::size_t at = 0;
    bool damaged = false;
    while (!damaged && at + 8 <= bytes.size()) {
        const std::size_t size = readU32(at);
        if (size < 8 || at + size > bytes.size()) {
            break;
        }
        if (std::memcmp(&bytes[at + 4], "mdat", 4) == 0) {
            // A fixed seed makes the damage the same on every run. Only the second half of the
            // media box's payload is overwritten: with the box at 40 and size 10008, bytes 5048 to
            // 10047 become noise while the boxes and the index stay intact.
            std::minstd_rand noise(7);
            for (std::size_t i = at + 8 + (size - 8) / 2; i < at + size; ++i) {
                bytes[i] = char(noise() & 0xFF);
            }
            damaged = true;
        }
        at += size;
    }
    if (damaged) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        out.close();
        damaged = bool(out);
    }
    return keepIfWritten(damaged, path);
}

bool writeNonMovieFile(const std::filesystem::path& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // Sixty-four lines of text, so readers see a file of some size that still has no movie
    // structure.
    for (int line = 0; line < 64; ++line) {
        out << "Line " << line << " of a plain text file that is not a movie.\n";
    }
    out.close();
    return keepIfWritten(bool(out), path);
}

}  // namespace velmora::test
