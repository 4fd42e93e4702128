#include "platform/media/MovieWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/UniqueFd.h"
#include "platform/media/FFmpegHandles.h"
#include "platform/media/FFmpegLog.h"
#include "platform/media/PixelFormats.h"

namespace velmora::platform {

namespace {

struct OutputCloser {
    void operator()(AVFormatContext* context) const {
        if (context->pb != nullptr) {
            avio_closep(&context->pb);
        }
        avformat_free_context(context);
    }
};
using OutputPtr = std::unique_ptr<AVFormatContext, OutputCloser>;

void removeQuietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// What the cached conversion context was made for.
struct SourceShape {
    int width = 0;
    int height = 0;
    int format = -1;
    int colorSpace = 0;
    bool fullRange = false;
    bool operator==(const SourceShape&) const = default;
};

// swscale's matrix and range for a source picture. RGB sources have neither; YUV sources follow
// their tags (BT.709 when tagged so, else BT.601; the JPEG formats are full range).
void sourceColour(const ImageView& picture, const AVPixFmtDescriptor& descriptor, int* matrix,
                  int* fullRange) {
    const bool rgb = (descriptor.flags & AV_PIX_FMT_FLAG_RGB) != 0;
    *matrix = !rgb && picture.colorSpace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
    *fullRange = rgb || PixelFormats::isFullRange(picture) ? 1 : 0;
}

}  // namespace

struct MovieWriter::Impl {
    std::filesystem::path path;
    int width = 0;
    int height = 0;
    // A flock on the movie for as long as the writer lives (before the output, so that it goes
    // last): what Files::removeUnlocked reads as a writer at work.
    UniqueFd lock;
    OutputPtr output;
    AVStream* stream = nullptr;
    CodecPtr encoder;
    FramePtr frame;
    PacketPtr packet;
    ScalerPtr scaler;
    SourceShape scalerShape;
    std::int64_t frames = 0;
    Status status = Status::Writing;
    std::string error;
    int errorNumber = 0;

    // code: FFmpeg's code of the failure, when it has one.
    bool fail(std::string description, int code = 0) {
        if (status == Status::Writing) {
            status = Status::Failed;
            error = std::move(description);
            errorNumber = systemErrorOf(code);
        }
        // No trailer can follow a failure: close what is open and leave no broken movie.
        output.reset();
        removeQuietly(path);
        return false;
    }
    static int systemErrorOf(int code) {
        // FFmpeg's codes for system errors are the negated errno; its own are far larger tags.
        constexpr int kLargestErrno = 4095;
        return code < 0 && -code <= kLargestErrno ? -code : 0;
    }
    bool lockFile();
    bool setUp(const Options& options);
    SwsContext* scalerFor(const ImageView& picture);
    bool encode(const AVFrame* picture);
};

bool MovieWriter::Impl::lockFile() {
    // A remover may unlink the name between the open and the lock: then the name is taken anew.
    constexpr int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        if (!fd) {
            errorNumber = errno;
            error = "cannot create " + path.string() + ": " + std::strerror(errno);
            return false;
        }
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            error = "cannot write " + path.string() + ": another writer is writing it";
            return false;
        }
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd.get(), &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
            opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
            lock = std::move(fd);
            return true;
        }
    }
    error = "cannot create " + path.string() + ": it keeps being removed";
    return false;
}

bool MovieWriter::Impl::setUp(const Options& options) {
    AVFormatContext* raw = nullptr;
    int code = avformat_alloc_output_context2(&raw, nullptr, "mov", nullptr);
    if (code < 0 || raw == nullptr) {
        error = "cannot create the movie container: " + describeAVError(code);
        return false;
    }
    output.reset(raw);

    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (codec == nullptr) {
        error = "no H.264 encoder (libx264) available";
        return false;
    }
    stream = avformat_new_stream(output.get(), nullptr);
    encoder.reset(avcodec_alloc_context3(codec));
    frame.reset(av_frame_alloc());
    packet.reset(av_packet_alloc());
    if (stream == nullptr || !encoder || !frame || !packet) {
        error = "out of memory";
        return false;
    }

    encoder->width = width;
    encoder->height = height;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = AVRational{1, kTimeScale};
    encoder->framerate = AVRational{kTimeScale, 1};
    encoder->sample_aspect_ratio = AVRational{1, 1};
    encoder->color_range = AVCOL_RANGE_MPEG;
    encoder->color_primaries = AVCOL_PRI_BT709;
    encoder->color_trc = AVCOL_TRC_BT709;
    encoder->colorspace = AVCOL_SPC_BT709;
    if (options.threads > 0) {
        encoder->thread_count = options.threads;
    }
    if (options.keyFrameInterval > 0) {
        encoder->gop_size = options.keyFrameInterval;
    }
    if ((output->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    AVOptions encoderOptions;
    // x264 prints its statistics on stderr at close unless told not to.
    if (!encoderOptions.set("preset", options.preset.c_str()) ||
        !encoderOptions.set("x264-params", "log=-1")) {
        error = "out of memory";
        return false;
    }
    code = avcodec_open2(encoder.get(), codec, encoderOptions.address());
    if (code < 0) {
        error = "cannot open the H.264 encoder: " + describeAVError(code);
        return false;
    }
    code = avcodec_parameters_from_context(stream->codecpar, encoder.get());
    if (code < 0) {
        error = "cannot set up the video track: " + describeAVError(code);
        return false;
    }
    stream->time_base = encoder->time_base;

    // The explicit "file:" keeps a name with a colon in it from being read as a protocol.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) {
        error = "cannot resolve " + path.string() + ": " + ec.message();
        return false;
    }
    if (!lockFile()) {
        return false;
    }
    const std::string url = "file:" + absolute.string();
    code = avio_open(&output->pb, url.c_str(), AVIO_FLAG_WRITE);
    if (code < 0) {
        errorNumber = systemErrorOf(code);
        error = "cannot create " + path.string() + ": " + describeAVError(code);
        return false;
    }
    AVOptions muxerOptions;
    if (!muxerOptions.set("video_track_timescale", std::to_string(kTimeScale).c_str())) {
        error = "out of memory";
        return false;
    }
    code = avformat_write_header(output.get(), muxerOptions.address());
    if (code < 0) {
        errorNumber = systemErrorOf(code);
        error = "cannot write the movie header: " + describeAVError(code);
        return false;
    }

    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    frame->color_range = AVCOL_RANGE_MPEG;
    frame->color_primaries = AVCOL_PRI_BT709;
    frame->color_trc = AVCOL_TRC_BT709;
    frame->colorspace = AVCOL_SPC_BT709;
    code = av_frame_get_buffer(frame.get(), 0);
    if (code < 0) {
        error = "cannot allocate a picture: " + describeAVError(code);
        return false;
    }
    return true;
}

SwsContext* MovieWriter::Impl::scalerFor(const ImageView& picture) {
    const AVPixFmtDescriptor* descriptor =
        av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture.format));
    if (descriptor == nullptr) {
        return nullptr;
    }
    int matrix = 0;
    int fullRange = 0;
    sourceColour(picture, *descriptor, &matrix, &fullRange);
    const SourceShape shape{picture.width, picture.height, picture.format, matrix, fullRange != 0};
    if (scaler && shape == scalerShape) {
        return scaler.get();
    }
    // Without a change of size the filter has nothing to do and the fast path converts the same
    // pixels with less work; a scaled picture gets the proper bilinear filter.
    const bool sameSize = picture.width == width && picture.height == height;
    scaler.reset(sws_getContext(picture.width, picture.height,
                                static_cast<AVPixelFormat>(picture.format), width, height,
                                AV_PIX_FMT_YUV420P, sameSize ? SWS_FAST_BILINEAR : SWS_BILINEAR,
                                nullptr, nullptr, nullptr));
    if (!scaler) {
        return nullptr;
    }
    // For an RGB source swscale takes the RGB-to-YUV matrix from the destination's table.
    const int* sourceTable = sws_getCoefficients(matrix);
    const int* movieTable = sws_getCoefficients(SWS_CS_ITU709);
    if (sws_setColorspaceDetails(scaler.get(), sourceTable, fullRange, movieTable, 0, 0, 1 << 16,
                                 1 << 16) < 0) {
        scaler.reset();
        return nullptr;
    }
    scalerShape = shape;
    return scaler.get();
}

// Sends one picture (null: drain) and writes every packet that comes out, each one frame long.
bool MovieWriter::Impl::encode(const AVFrame* picture) {
    int code = avcodec_send_frame(encoder.get(), picture);
    if (code < 0) {
        return fail("cannot encode the movie: " + describeAVError(code), code);
    }
    for (;;) {
        code = avcodec_receive_packet(encoder.get(), packet.get());
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) {
            return true;
        }
        if (code < 0) {
            return fail("cannot encode the movie: " + describeAVError(code), code);
        }
        packet->duration = 1;
        av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // Takes the packet's reference whether or not it succeeds.
        code = av_interleaved_write_frame(output.get(), packet.get());
        if (code < 0) {
            return fail("cannot write the movie: " + describeAVError(code), code);
        }
    }
}

std::unique_ptr<MovieWriter> MovieWriter::open(const std::filesystem::path& path, int width,
                                               int height, std::string* error) {
    return open(path, width, height, Options{}, error);
}

std::unique_ptr<MovieWriter> MovieWriter::open(const std::filesystem::path& path, int width,
                                               int height, const Options& options,
                                               std::string* error, int* errorNumber) {
    FFmpegLog::route();
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->width = width;
    impl->height = height;
    bool ready = false;
    if (width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0) {
        impl->error = "the movie size must be even and positive: " + std::to_string(width) + "x" +
                      std::to_string(height);
    } else {
        ready = impl->setUp(options);
    }
    if (!ready) {
        // The lock is taken just before the file is opened for writing: with it, the file is ours.
        const bool created = static_cast<bool>(impl->lock);
        impl->output.reset();
        if (created) {
            removeQuietly(path);
        }
        if (error != nullptr) {
            *error = impl->error;
        }
        if (errorNumber != nullptr) {
            *errorNumber = impl->errorNumber;
        }
        return nullptr;
    }
    return std::unique_ptr<MovieWriter>(new MovieWriter(std::move(impl)));
}

MovieWriter::MovieWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

MovieWriter::~MovieWriter() {
    cancel();
}

bool MovieWriter::append(const ImageView& picture) {
    Impl& d = *impl_;
    if (d.status != Status::Writing) {
        return false;
    }
    if (!picture.hasPixels()) {
        d.error = "a picture without pixels";
        return false;
    }
    SwsContext* scaler = d.scalerFor(picture);
    if (scaler == nullptr) {
        return d.fail("cannot convert a picture of format " + std::to_string(picture.format) +
                      " and size " + std::to_string(picture.width) + "x" +
                      std::to_string(picture.height));
    }
    // The encoder may still hold the previous picture; then a new buffer is made.
    int code = av_frame_make_writable(d.frame.get());
    if (code < 0) {
        return d.fail("cannot allocate a picture: " + describeAVError(code));
    }
    code = sws_scale(scaler, picture.planes, picture.strides, 0, picture.height, d.frame->data,
                     d.frame->linesize);
    if (code < 0) {
        return d.fail("cannot convert a picture: " + describeAVError(code));
    }
    d.frame->pts = d.frames;
    if (!d.encode(d.frame.get())) {
        return false;
    }
    ++d.frames;
    return true;
}

bool MovieWriter::finish() {
    Impl& d = *impl_;
    if (d.status != Status::Writing) {
        return d.status == Status::Finished;
    }
    if (!d.encode(nullptr)) {
        return false;
    }
    int code = av_write_trailer(d.output.get());
    if (code < 0) {
        return d.fail("cannot finish the movie: " + describeAVError(code), code);
    }
    // The trailer flushes; a write error the flush met is kept in the I/O context.
    avio_flush(d.output->pb);
    if (d.output->pb->error < 0) {
        return d.fail("cannot write the movie: " + describeAVError(d.output->pb->error),
                      d.output->pb->error);
    }
    code = avio_closep(&d.output->pb);
    if (code < 0) {
        return d.fail("cannot close the movie: " + describeAVError(code), code);
    }
    d.output.reset();
    d.status = Status::Finished;
    return true;
}

void MovieWriter::cancel() {
    Impl& d = *impl_;
    // A failed writer has already closed and removed its file.
    if (d.status != Status::Writing) {
        return;
    }
    d.status = Status::Cancelled;
    d.output.reset();
    removeQuietly(d.path);
}

MovieWriter::Status MovieWriter::status() const {
    return impl_->status;
}

const std::string& MovieWriter::error() const {
    return impl_->error;
}

int MovieWriter::errorNumber() const {
    return impl_->errorNumber;
}

std::int64_t MovieWriter::framesAppended() const {
    return impl_->frames;
}

const std::filesystem::path& MovieWriter::path() const {
    return impl_->path;
}

int MovieWriter::width() const {
    return impl_->width;
}

int MovieWriter::height() const {
    return impl_->height;
}

}  // namespace velmora::platform
