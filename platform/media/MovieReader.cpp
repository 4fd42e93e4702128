#include "platform/media/MovieReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libavutil/error.h>
}

#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>

#include "platform/media/DecoderPicturePool.h"
#include "platform/media/DisplayRotation.h"
#include "platform/media/FFmpegHandles.h"
#include "platform/media/FFmpegLog.h"

namespace velmora::platform {

namespace {

using FormatPtr = InputPtr;

// Owns an option dictionary; FFmpeg takes out the entries it used and leaves the rest.
// The display matrix's rotation as clockwise quarter turns (0, 90, 180, 270). FFmpeg measures the
// angle counterclockwise; an angle between quarter turns goes to the nearest one.
int clockwiseRotation(const AVStream* stream) {
    size_t size = 0;
    const std::uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (data == nullptr || size < 9 * sizeof(std::int32_t)) {
        return 0;
    }
    const double counterclockwise =
        av_display_rotation_get(reinterpret_cast<const std::int32_t*>(data));
    if (!std::isfinite(counterclockwise)) {
        return 0;
    }
    const long quarterTurns = std::lround(-counterclockwise / 90.0);
    return static_cast<int>(((quarterTurns % 4) + 4) % 4) * 90;
}

double durationOf(const AVFormatContext* format, const AVStream* stream) {
    if (stream->duration != AV_NOPTS_VALUE && stream->duration >= 0) {
        return static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    }
    if (format->duration != AV_NOPTS_VALUE && format->duration >= 0) {
        return static_cast<double>(format->duration) / AV_TIME_BASE;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

// Cover art in an MP4 is a video stream too; it is not a video track.
const AVStream* firstVideoStream(const AVFormatContext* format) {
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0) {
            return stream;
        }
    }
    return nullptr;
}

// True when the demuxer's sample index points past the end of the file: the file was cut short,
// and the end of its data is not the end of the movie.
bool indexPointsPastEnd(AVFormatContext* format, AVStream* stream) {
    const std::int64_t fileSize = avio_size(format->pb);
    if (fileSize < 0) {
        return false;
    }
    const int entries = avformat_index_get_entries_count(stream);
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
        if (entry != nullptr && entry->pos + entry->size > fileSize) {
            return true;
        }
    }
    return false;
}

// What tells one version of a file from another.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNanos = 0;
    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identityOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return FileIdentity{info.st_dev, info.st_ino, info.st_size,
                        std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

// A damaged packet makes the decoder report invalid data for that packet only; it conceals the
// damage in the pictures that follow. This many such packets in a row, with no picture in
// between, means the video data is broken rather than damaged in a spot.
constexpr int kMaxDamagedPacketsInARow = 30;

}  // namespace

struct MovieReader::Impl {
    FormatPtr format;
    // Before the decoder, so that it outlives the decoder's use of it.
    DecoderPicturePool pictures;
    CodecPtr decoder;
    FramePtr frame;
    PacketPtr packet;
    int streamIndex = -1;
    AVRational timeBase{0, 1};
    Track track;
    std::optional<FileIdentity> file;  // the file as it was when opened

    Status status = Status::Reading;
    std::string error;
    bool draining = false;
    bool truncated = false;
    int damagedInARow = 0;
    bool sawDamage = false;
    bool deliveredAny = false;
    std::atomic<bool> cancelled{false};

    void fail(std::string description) {
        status = Status::Failed;
        error = std::move(description);
    }
    // Counts a packet the decoder found damaged; false once there are too many in a row.
    bool tolerateDamage(int code);
    std::shared_ptr<VideoFrame> readNext();
    // Seeks backwards to timestamp (in the stream's time base) and starts decoding anew there.
    bool seekTo(std::int64_t timestamp, const char* failure);
};

std::unique_ptr<MovieReader> MovieReader::open(const std::filesystem::path& path,
                                               std::string* error) {
    FFmpegLog::route();
    auto refuse = [error](std::string description) -> std::unique_ptr<MovieReader> {
        if (error != nullptr) {
            *error = std::move(description);
        }
        return nullptr;
    };

    // A URL is not a path to a regular file either, so this also keeps the reader off the network.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return refuse("not a regular file: " + path.string());
    }
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) {
        return refuse("cannot resolve " + path.string() + ": " + ec.message());
    }

    auto impl = std::make_unique<Impl>();
    impl->file = identityOf(absolute);

    // The explicit "file:" keeps a name with a colon in it from being read as a protocol.
    const std::string url = "file:" + absolute.string();
    AVOptions options;
    if (!options.set("protocol_whitelist", "file") ||
        !options.set("format_whitelist", "mov,mp4,m4a,3gp,3g2,mj2") ||
        !options.set("enable_drefs", "0") || !options.set("use_absolute_path", "0")) {
        return refuse("out of memory");
    }
    AVFormatContext* rawFormat = avformat_alloc_context();
    if (rawFormat == nullptr) {
        return refuse("out of memory");
    }
    // avformat_open_input frees the context itself when it fails.
    int code = avformat_open_input(&rawFormat, url.c_str(), av_find_input_format("mov"),
                                   options.address());
    if (code < 0) {
        return refuse("cannot open movie: " + describeAVError(code));
    }
    impl->format.reset(rawFormat);
    // An option FFmpeg did not take would mean a safety setting silently not in force.
    if (const char* unused = options.firstLeftOver()) {
        return refuse(std::string("demuxer ignored option ") + unused);
    }

    const AVStream* stream = firstVideoStream(impl->format.get());
    if (stream == nullptr) {
        return refuse("no video track");
    }
    impl->streamIndex = stream->index;
    impl->timeBase = stream->time_base;
    // Packets of other tracks are never read.
    for (unsigned i = 0; i < impl->format->nb_streams; ++i) {
        if (static_cast<int>(i) != impl->streamIndex) {
            impl->format->streams[i]->discard = AVDISCARD_ALL;
        }
    }

    const AVCodecParameters* parameters = stream->codecpar;
    if (parameters->width > kMaxPictureSide || parameters->height > kMaxPictureSide) {
        return refuse("picture of " + std::to_string(parameters->width) + "x" +
                      std::to_string(parameters->height) + " is larger than " +
                      std::to_string(kMaxPictureSide) + "x" + std::to_string(kMaxPictureSide));
    }
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (codec == nullptr) {
        return refuse(std::string("no decoder for ") + avcodec_get_name(parameters->codec_id));
    }
    impl->decoder.reset(avcodec_alloc_context3(codec));
    impl->frame.reset(av_frame_alloc());
    impl->packet.reset(av_packet_alloc());
    if (!impl->decoder || !impl->frame || !impl->packet) {
        return refuse("out of memory");
    }
    code = avcodec_parameters_to_context(impl->decoder.get(), parameters);
    if (code < 0) {
        return refuse("cannot set up decoder: " + describeAVError(code));
    }
    impl->decoder->pkt_timebase = stream->time_base;
    // One decoding thread: a 720p clip decodes many times faster than real time on one core, and
    // the camera daemon keeps two readers open at once (the current one and the standby), so a
    // thread pool per reader would multiply threads and the frames they hold for no gain.
    impl->decoder->thread_count = 1;
    // The stream may announce a bigger picture than its track did; the decoder refuses it.
    impl->decoder->max_pixels = static_cast<std::int64_t>(kMaxPictureSide) * kMaxPictureSide;
    impl->pictures.attach(*impl->decoder);
    code = avcodec_open2(impl->decoder.get(), codec, nullptr);
    if (code < 0) {
        return refuse("cannot open decoder: " + describeAVError(code));
    }

    Track& track = impl->track;
    track.width = parameters->width;
    track.height = parameters->height;
    track.rotationDegrees = clockwiseRotation(stream);
    const bool quarterTurned = DisplayRotation::swapsSides(track.rotationDegrees);
    track.displayWidth = quarterTurned ? track.height : track.width;
    track.displayHeight = quarterTurned ? track.width : track.height;
    track.durationSeconds = durationOf(impl->format.get(), stream);
    const AVRational rate = stream->avg_frame_rate;
    track.frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
    track.truncated =
        indexPointsPastEnd(impl->format.get(), impl->format->streams[impl->streamIndex]);

    return std::unique_ptr<MovieReader>(new MovieReader(std::move(impl)));
}

MovieReader::MovieReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

MovieReader::~MovieReader() = default;

const MovieReader::Track& MovieReader::track() const {
    return impl_->track;
}

std::shared_ptr<VideoFrame> MovieReader::nextFrame() {
    if (impl_->cancelled.load(std::memory_order_relaxed)) {
        if (impl_->status == Status::Reading) {
            impl_->status = Status::Cancelled;
        }
        return nullptr;
    }
    if (impl_->status != Status::Reading) {
        return nullptr;
    }
    return impl_->readNext();
}

MovieReader::Status MovieReader::status() const {
    if (impl_->status == Status::Reading && impl_->cancelled.load(std::memory_order_relaxed)) {
        return Status::Cancelled;
    }
    return impl_->status;
}

std::string MovieReader::error() const {
    return impl_->status == Status::Failed ? impl_->error : std::string();
}

bool MovieReader::readsFileAt(const std::filesystem::path& path) const {
    return impl_->file && identityOf(path) == impl_->file;
}

bool MovieReader::rewind() {
    AVStream* stream = impl_->format->streams[impl_->streamIndex];
    // The first sample's time, sought backwards, lands on the first sample whatever the edit list
    // shifted it to.
    std::int64_t start = 0;
    if (const AVIndexEntry* first = avformat_index_get_entry(stream, 0)) {
        start = first->timestamp;
    }
    return impl_->seekTo(start, "cannot go back to the start: ");
}

bool MovieReader::seek(double seconds) {
    if (!std::isfinite(seconds)) {
        return rewind();
    }
    const double base = av_q2d(impl_->timeBase);
    return impl_->seekTo(std::llround(seconds / base), "cannot seek: ");
}

bool MovieReader::Impl::seekTo(std::int64_t timestamp, const char* failure) {
    if (cancelled.load(std::memory_order_relaxed)) {
        return false;
    }
    const int code = av_seek_frame(format.get(), streamIndex, timestamp, AVSEEK_FLAG_BACKWARD);
    if (code < 0) {
        fail(failure + describeAVError(code));
        return false;
    }
    avcodec_flush_buffers(decoder.get());
    status = Status::Reading;
    error.clear();
    draining = false;
    truncated = false;
    damagedInARow = 0;
    sawDamage = false;
    deliveredAny = false;
    return true;
}

void MovieReader::cancel() {
    impl_->cancelled.store(true, std::memory_order_relaxed);
}

bool MovieReader::Impl::tolerateDamage(int code) {
    sawDamage = true;
    if (++damagedInARow <= kMaxDamagedPacketsInARow) {
        return true;
    }
    fail("video data is damaged: " + describeAVError(code));
    return false;
}

std::shared_ptr<VideoFrame> MovieReader::Impl::readNext() {
    for (;;) {
        int code = avcodec_receive_frame(decoder.get(), frame.get());
        if (code == 0) {
            damagedInARow = 0;
            deliveredAny = true;
            const std::int64_t when = frame->best_effort_timestamp;
            const double seconds = when == AV_NOPTS_VALUE
                                       ? std::numeric_limits<double>::quiet_NaN()
                                       : static_cast<double>(when) * av_q2d(timeBase);
            auto result = VideoFrame::referencing(frame.get(), seconds, track.rotationDegrees);
            av_frame_unref(frame.get());
            if (!result) {
                fail("decoded a frame without a picture");
            }
            return result;
        }
        if (code == AVERROR_EOF) {
            if (truncated) {
                fail("the movie is truncated");
            } else if (sawDamage && !deliveredAny) {
                // Damage and not one picture: the video data is broken, not merely short.
                fail("video data is damaged: no picture could be decoded");
            } else {
                status = Status::Completed;
            }
            return nullptr;
        }
        if (code == AVERROR_INVALIDDATA) {
            // The decoder dropped the damaged packet; it may still have pictures to give.
            if (!tolerateDamage(code)) {
                return nullptr;
            }
            continue;
        }
        if (code != AVERROR(EAGAIN)) {
            fail("cannot decode the movie: " + describeAVError(code));
            return nullptr;
        }
        if (draining) {
            // A drained decoder ends with AVERROR_EOF, never by asking for more input.
            fail("decoder stalled while draining");
            return nullptr;
        }
        // The decoder wants input. A cancel arriving meanwhile stops a long run of packets
        // that yield no picture.
        if (cancelled.load(std::memory_order_relaxed)) {
            status = Status::Cancelled;
            return nullptr;
        }
        code = av_read_frame(format.get(), packet.get());
        if (code == AVERROR_EOF) {
            // The demuxer ends quietly where a cut-off file ends. The pictures before the cut
            // are still delivered, but the movie does not count as complete.
            truncated = indexPointsPastEnd(format.get(), format->streams[streamIndex]);
            // Flush: the pictures still held for reordering or by frame threads come out next.
            draining = true;
            code = avcodec_send_packet(decoder.get(), nullptr);
            if (code < 0 && code != AVERROR_EOF) {
                fail("cannot drain the decoder: " + describeAVError(code));
                return nullptr;
            }
            continue;
        }
        if (code < 0) {
            fail("cannot read the movie: " + describeAVError(code));
            return nullptr;
        }
        if (packet->stream_index != streamIndex) {
            av_packet_unref(packet.get());
            continue;
        }
        code = avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
        if (code == AVERROR_INVALIDDATA) {
            if (!tolerateDamage(code)) {
                return nullptr;
            }
        } else if (code < 0) {
            fail("cannot decode the movie: " + describeAVError(code));
            return nullptr;
        }
    }
}

}  // namespace velmora::platform
