#include "platform/pipewire/VideoSourceNode.h"

#include <cstring>
#include <ctime>
#include <mutex>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wpedantic"
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#pragma GCC diagnostic pop

#include "platform/CameraSystem.h"
#include "platform/FrameMemory.h"
#include "platform/PixelBuffer.h"
#include "platform/SerialQueue.h"
#include "platform/media/OutputPixels.h"
#include "platform/pipewire/PipeWireConnection.h"

namespace velmora::platform {

namespace {

constexpr int kMaxDimension = 8192;
constexpr spa_fraction kFrameRate{30, 1};
constexpr int kMaxBuffers = 8;
constexpr std::size_t kMaxFormats = 5;

spa_video_format spaFormat(VideoSourceNode::PixelFormat format) {
    switch (format) {
        case VideoSourceNode::PixelFormat::I420:
            return SPA_VIDEO_FORMAT_I420;
        case VideoSourceNode::PixelFormat::NV12:
            return SPA_VIDEO_FORMAT_NV12;
        case VideoSourceNode::PixelFormat::YUY2:
            return SPA_VIDEO_FORMAT_YUY2;
        case VideoSourceNode::PixelFormat::BGRA:
            return SPA_VIDEO_FORMAT_BGRA;
        case VideoSourceNode::PixelFormat::BGRx:
            return SPA_VIDEO_FORMAT_BGRx;
    }
    return SPA_VIDEO_FORMAT_BGRA;
}

bool isYuv(VideoSourceNode::PixelFormat format) {
    return format == VideoSourceNode::PixelFormat::I420 ||
           format == VideoSourceNode::PixelFormat::NV12 ||
           format == VideoSourceNode::PixelFormat::YUY2;
}

// One offered format. The YUV formats name their colours (the matrix at video levels), so that a
// client that reads them needs no guess.
const spa_pod* enumFormat(spa_pod_builder& builder, VideoSourceNode::PixelFormat format,
                          const spa_rectangle& size, OutputMatrix matrix) {
    const bool bt709 = matrix == OutputMatrix::BT709;
    spa_pod_frame frame{};
    spa_pod_builder_push_object(&builder, &frame, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_add(&builder, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
                        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
                        SPA_FORMAT_VIDEO_format, SPA_POD_Id(spaFormat(format)),
                        SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate,
                        SPA_POD_Fraction(&kFrameRate), 0);
    if (isYuv(format)) {
        spa_pod_builder_add(
            &builder, SPA_FORMAT_VIDEO_colorRange, SPA_POD_Id(SPA_VIDEO_COLOR_RANGE_16_235),
            SPA_FORMAT_VIDEO_colorMatrix,
            SPA_POD_Id(bt709 ? SPA_VIDEO_COLOR_MATRIX_BT709 : SPA_VIDEO_COLOR_MATRIX_BT601), 0);
    }
    return static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &frame));
}

std::uint64_t monotonicNanos() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint64_t(now.tv_sec) * 1'000'000'000u + std::uint64_t(now.tv_nsec);
}

}  // namespace

// The owner's handler, shared with the calls posted to its queue so that they can be stopped.
struct VideoSourceNode::Handler {
    StreamingHandler handler;
    std::atomic<bool> alive{true};
};

struct VideoSourceNode::Hooks {
    spa_hook listener{};
    pw_stream_events events{};
};

std::unique_ptr<VideoSourceNode> VideoSourceNode::publish(const Config& config, SerialQueue& queue,
                                                          StreamingHandler onStreamingChanged,
                                                          std::string* error) {
    auto fail = [error](const std::string& message) -> std::unique_ptr<VideoSourceNode> {
        if (error != nullptr) {
            *error = message;
        }
        return nullptr;
    };
    if (config.width <= 0 || config.height <= 0 || config.width > kMaxDimension ||
        config.height > kMaxDimension) {
        return fail("unsupported frame size");
    }
    if (config.formats.empty() || config.formats.size() > kMaxFormats) {
        return fail("a node offers one to five formats");
    }
    for (const PixelFormat format : config.formats) {
        if (!OutputPixels::fits(format, config.width, config.height)) {
            return fail("the YUV formats need an even width and height");
        }
    }
    if (config.nodeName.empty()) {
        return fail("a node needs a name");
    }
    std::unique_ptr<VideoSourceNode> node(
        new VideoSourceNode(config, queue, std::move(onStreamingChanged)));
    if (!node->connect(error)) {
        return nullptr;
    }
    return node;
}

VideoSourceNode::VideoSourceNode(Config config, SerialQueue& queue, StreamingHandler handler)
    : config_(std::move(config)),
      copyBytes_(std::size_t(config_.width) * 4 * std::size_t(config_.height)),
      queue_(queue),
      handler_(std::make_shared<Handler>()),
      hooks_(std::make_unique<Hooks>()) {
    handler_->handler = std::move(handler);
}

VideoSourceNode::~VideoSourceNode() {
    handler_->alive.store(false, std::memory_order_release);
    if (connection_) {
        PipeWireConnection::Lock lock(*connection_);
        if (stream_ != nullptr) {
            // Also takes the node off the data thread: no process callback runs after this.
            spa_hook_remove(&hooks_->listener);
            pw_stream_destroy(stream_);
            stream_ = nullptr;
        }
    }
    if (!queue_.isCurrent()) {
        queue_.sync([] {});
    }
}

bool VideoSourceNode::connect(std::string* error) {
    connection_ = PipeWireConnection::open(config_.applicationName, error);
    if (!connection_) {
        return false;
    }
    auto& events = hooks_->events;
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = [](void* data, pw_stream_state /*old*/, pw_stream_state state,
                              const char* error) {
        static_cast<VideoSourceNode*>(data)->onStateChanged(state, error);
    };
    events.param_changed = [](void* data, std::uint32_t id, const spa_pod* param) {
        static_cast<VideoSourceNode*>(data)->onParamChanged(id, param);
    };
    events.add_buffer = [](void* /*data*/, pw_buffer* buffer) {
        // Off the data thread: each buffer's pages are mapped in before the first frame is
        // written into it, in one system call rather than a page fault at a time.
        if (buffer != nullptr && buffer->buffer != nullptr) {
            for (std::uint32_t i = 0; i < buffer->buffer->n_datas; ++i) {
                const spa_data& data = buffer->buffer->datas[i];
                FrameMemory::prefault(data.data, data.maxsize);
            }
        }
    };
    events.process = [](void* data) { static_cast<VideoSourceNode*>(data)->onProcess(); };

    PipeWireConnection::Lock lock(*connection_);
    const std::string description =
        config_.description.empty() ? config_.nodeName : config_.description;
    pw_properties* props = pw_properties_new(
        PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
        "Capture", PW_KEY_MEDIA_ROLE, "Camera", PW_KEY_NODE_NAME, config_.nodeName.c_str(),
        PW_KEY_NODE_DESCRIPTION, description.c_str(), nullptr);
    stream_ = pw_stream_new(connection_->core(), config_.nodeName.c_str(), props);
    if (stream_ == nullptr) {
        if (error != nullptr) {
            *error = "cannot create the PipeWire stream";
        }
        return false;
    }
    pw_stream_add_listener(stream_, &hooks_->listener, &events, this);

    // In the order given: a client without a preference takes the first.
    std::uint8_t buffer[2048];
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, buffer, sizeof(buffer));
    const spa_rectangle size{std::uint32_t(config_.width), std::uint32_t(config_.height)};
    const spa_pod* params[kMaxFormats] = {};
    std::uint32_t count = 0;
    for (const PixelFormat format : config_.formats) {
        params[count++] = enumFormat(builder, format, size, config_.yuvMatrix);
    }

    // A driver, so that the owner's send() paces the graph; the process callback runs on the
    // data thread right in the cycle that send() triggers.
    const auto flags = static_cast<pw_stream_flags>(
        PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
    const int res =
        pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, count);
    if (res < 0) {
        if (error != nullptr) {
            *error = std::string("cannot publish the node: ") + std::strerror(-res);
        }
        spa_hook_remove(&hooks_->listener);
        pw_stream_destroy(stream_);
        stream_ = nullptr;
        return false;
    }
    return true;
}

bool VideoSourceNode::accepts(const PixelBuffer& frame) const {
    return frame.width() == config_.width && frame.height() == config_.height &&
           frame.data() != nullptr && isStreaming();
}

bool VideoSourceNode::send(const PixelBuffer& frame) {
    if (!accepts(frame)) {
        return false;
    }
    stageCopy(frame);
    return publishStaged(std::int64_t(monotonicNanos()));
}

bool VideoSourceNode::send(std::shared_ptr<const PixelBuffer> frame,
                           std::int64_t presentationNanos) {
    if (!frame || !accepts(*frame)) {
        return false;
    }
    // Replacing the slot's previous frame lets go of it here, never on the data thread.
    staged_.back().camera.reset();
    staged_.back().frame = std::move(frame);
    return publishStaged(presentationNanos);
}

bool VideoSourceNode::sendCameraFrame(std::shared_ptr<const CapturedFrame> frame,
                                      std::int64_t presentationNanos) {
    if (!frame || frame->width() != config_.width || frame->height() != config_.height ||
        !isStreaming()) {
        return false;
    }
    bool convertible = false;
    frame->read([&](const ImageView& view) {
        convertible = view.width == config_.width && view.height == config_.height &&
                      OutputPixels::canWrite(view);
    });
    if (!convertible) {
        return false;
    }
    staged_.back().frame.reset();
    staged_.back().camera = std::move(frame);
    return publishStaged(presentationNanos);
}

bool VideoSourceNode::publishStaged(std::int64_t presentationNanos) {
    staged_.back().presentationNanos = presentationNanos;
    staged_.publish();
    // The slot handed back is one the data thread is done with: let go of what it showed now, so
    // that a camera buffer goes back to its camera (or a pool frame to its pool) a frame earlier.
    staged_.back().frame.reset();
    staged_.back().camera.reset();
    PipeWireConnection::Lock lock(*connection_);
    if (stream_ == nullptr || !isStreaming()) {
        return false;
    }
    pw_stream_trigger_process(stream_);
    return true;
}

void VideoSourceNode::stageCopy(const PixelBuffer& frame) {
    Staged& slot = staged_.back();
    slot.frame.reset();
    slot.camera.reset();
    // Allocated on first use, outside the data thread: only borrowed frames need it.
    if (slot.owned.size() != copyBytes_) {
        slot.owned.assign(copyBytes_, 0);
    }
    const std::size_t rowBytes = std::size_t(config_.width) * 4;
    for (int y = 0; y < config_.height; ++y) {
        std::memcpy(slot.owned.data() + rowBytes * std::size_t(y), frame.row(y), rowBytes);
    }
}

void VideoSourceNode::onStateChanged(int state, const char* error) {
    const bool streaming = state == PW_STREAM_STATE_STREAMING;
    streaming_.store(streaming, std::memory_order_release);
    if (streaming != wasStreaming_) {
        wasStreaming_ = streaming;
        queue_.async([handler = handler_, streaming] {
            if (handler->alive.load(std::memory_order_acquire) && handler->handler) {
                handler->handler(streaming);
            }
        });
    }
    if (state == PW_STREAM_STATE_PAUSED || streaming) {
        wasConnected_ = true;
    }
    // Our own destruction removes the listener first, so an error or a fall back to unconnected
    // here is always the graph's doing: a broken connection ends in unconnected, a node the
    // daemon destroyed in error.
    const bool gone =
        state == PW_STREAM_STATE_ERROR || (state == PW_STREAM_STATE_UNCONNECTED && wasConnected_);
    if (!gone || lost_ || !config_.onLost) {
        return;
    }
    lost_ = true;
    std::string reason = state == PW_STREAM_STATE_ERROR ? "the node failed" : "disconnected";
    if (error != nullptr && *error != '\0') {
        reason += std::string(": ") + error;
    }
    queue_.async([handler = handler_, onLost = config_.onLost, reason] {
        if (handler->alive.load(std::memory_order_acquire)) {
            onLost(reason);
        }
    });
}

void VideoSourceNode::onParamChanged(std::uint32_t id, const spa_pod* param) {
    if (id != SPA_PARAM_Format || param == nullptr) {
        return;
    }
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0) {
        return;
    }
    PixelFormat format = config_.formats.front();
    bool offered = false;
    for (const PixelFormat candidate : config_.formats) {
        if (spaFormat(candidate) == info.format) {
            format = candidate;
            offered = true;
        }
    }
    if (!offered) {
        return;
    }
    // Set before the buffers come; the data thread reads it only for them.
    negotiated_.store(format, std::memory_order_release);
    const int stride = OutputPixels::lineStride(format, config_.width);
    const std::size_t frameBytes = OutputPixels::frameBytes(format, config_.width, config_.height);
    std::uint8_t buffer[512];
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, buffer, sizeof(buffer));
    // Every buffer is a whole frame that this process writes and so keeps resident. A consumer
    // keeps only the newest frame, so a few are enough; the limit of 8 still meets clients that
    // insist on that many (GStreamer's pipewiresrc asks for at least 8), which would otherwise get
    // 16.
    const spa_pod* params[2] = {
        static_cast<spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(4, 2, kMaxBuffers), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
            SPA_PARAM_BUFFERS_size, SPA_POD_Int(int(frameBytes)), SPA_PARAM_BUFFERS_stride,
            SPA_POD_Int(stride))),
        static_cast<spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
            SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size,
            SPA_POD_Int(int(sizeof(spa_meta_header))))),
    };
    pw_stream_update_params(stream_, params, 2);
}

void VideoSourceNode::onProcess() {
    // Real-time: dequeue, write the newest frame once in the negotiated format, queue. Nothing
    // else.
    if (!staged_.hasNewest()) {
        return;
    }
    pw_buffer* buffer = pw_stream_dequeue_buffer(stream_);
    if (buffer == nullptr) {
        return;  // the frame stays staged for the next cycle
    }
    const Staged* staged = staged_.takeNewest();
    spa_buffer* spa = buffer->buffer;
    spa_data& data = spa->datas[0];
    const PixelFormat format = negotiated_.load(std::memory_order_acquire);
    const std::size_t frameBytes = OutputPixels::frameBytes(format, config_.width, config_.height);
    const bool hasPixels = staged != nullptr && (staged->frame != nullptr || staged->camera ||
                                                 staged->owned.size() == copyBytes_);
    if (!hasPixels || data.data == nullptr || data.chunk == nullptr || data.maxsize < frameBytes) {
        if (data.chunk != nullptr) {
            data.chunk->size = 0;
        }
        pw_stream_queue_buffer(stream_, buffer);
        return;
    }
    // One captured reference, so that the reader fits std::function without allocating.
    struct Target {
        OutputImage image;
        bool written = false;
    } target{OutputPixels::packedAt(format, config_.width, config_.height,
                                    static_cast<std::uint8_t*>(data.data), config_.yuvMatrix)};
    if (staged->camera) {
        // Written once: from the picture (a camera frame or a decoded loop picture) into the
        // graph's buffer, converted on the way.
        staged->camera->read([&target](const ImageView& view) {
            target.written = OutputPixels::write(view, target.image);
        });
    } else {
        ImageView view;
        view.width = config_.width;
        view.height = config_.height;
        view.format = ImageView::kFormatBGRA;
        if (staged->frame != nullptr) {
            view.planes[0] = staged->frame->data();
            view.strides[0] = int(staged->frame->bytesPerRow());
        } else {
            view.planes[0] = staged->owned.data();
            view.strides[0] = config_.width * 4;
        }
        target.written = OutputPixels::write(view, target.image);
    }
    if (!target.written) {
        data.chunk->size = 0;
        pw_stream_queue_buffer(stream_, buffer);
        return;
    }
    data.chunk->offset = 0;
    data.chunk->size = std::uint32_t(frameBytes);
    data.chunk->stride = target.image.strides[0];
    data.chunk->flags = 0;
    if (auto* header = static_cast<spa_meta_header*>(
            spa_buffer_find_meta_data(spa, SPA_META_Header, sizeof(spa_meta_header)))) {
        header->pts = staged->presentationNanos;
        header->flags = 0;
        header->seq = sequence_++;
        header->dts_offset = 0;
    }
    pw_stream_queue_buffer(stream_, buffer);
}

}  // namespace velmora::platform
