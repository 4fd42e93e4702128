#include "platform/pipewire/VideoSourceNode.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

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
#include "platform/pipewire/InPlaceShared.h"
#include "platform/pipewire/LinkFormatGuard.h"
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

// What a buffer holds, kept in its user_data: the picture (a run of sends, see stampPicture) in
// that format; 0 (null) for anything else.
void* heldPicture(std::uint64_t picture, VideoSourceNode::PixelFormat format) {
    if (picture == 0) {
        return nullptr;
    }
    return reinterpret_cast<void*>(std::uintptr_t((picture << 3) | (std::uint64_t(format) + 1)));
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

// A picture written ahead into one of the graph's buffers (or, once the graph took that buffer
// away, into memory of its own). One of a few made with the node and handed out again and again.
// The fields after h are the buffers' mutex's; the view and the copy are guard's, held
// exclusively while the picture is written and while it moves out.
struct VideoSourceNode::WrittenFrame final : CapturedFrame {
    WrittenFrame(const Buffers& buffers, int pictureWidth, int pictureHeight)
        : owner(&buffers), w(pictureWidth), h(pictureHeight) {}

    [[nodiscard]] int width() const override { return w; }
    [[nodiscard]] int height() const override { return h; }
    void read(const std::function<void(const ImageView&)>& reader) const override {
        std::shared_lock lock(guard);
        if (view.hasPixels()) {
            reader(view);
        }
    }

    // The graph takes the buffer away: the picture moves into memory of its own.
    void copyOut() {
        std::unique_lock lock(guard);
        const std::uint8_t* base = view.planes[0];
        copy.assign(base, base + bytes);
        for (const std::uint8_t*& plane : view.planes) {
            if (plane != nullptr) {
                plane = copy.data() + (plane - base);
            }
        }
        buffer = nullptr;
    }

    const Buffers* const owner;
    const int w;
    const int h;
    mutable pw_buffer* buffer = nullptr;  // null once copied out
    OutputFormat format = OutputFormat::BGRA;
    std::size_t bytes = 0;
    mutable bool sent = false;      // queued to the clients
    mutable bool returned = false;  // and given back by them while still held
    mutable std::shared_mutex guard;
    ImageView view;
    std::vector<std::uint8_t> copy;
};

// The graph's buffers as far as they are out of its queue: the free ones taken out (spare) and
// those the frames written ahead hold. Every dequeue goes through take(), under mutex, so the
// data thread and a writer's thread never dequeue at once, and only while the stream's buffers
// stand: the loop thread drops them (remove_buffer, then the stream clears its queues) only after
// it marked them gone under mutex. So a writer's thread (a camera's real-time cycle) waits for
// no more than that lock, never for the node's loop. Lock order: mutex, a frame's guard.
struct VideoSourceNode::Buffers : std::enable_shared_from_this<Buffers> {
    // Buffers that always stay for send(): one being written while the clients read another.
    static constexpr int kKeptForSend = 2;

    Buffers(int pictureWidth, int pictureHeight, OutputMatrix yuvMatrix)
        : width(pictureWidth), height(pictureHeight), matrix(yuvMatrix) {
        spare.reserve(64);
        frames.reserve(64);
        for (auto& slot : slots) {
            slot.object = std::make_unique<WrittenFrame>(*this, width, height);
        }
    }

    // Any thread: see writeAhead. A picture others read (judge, draw on) must be readable by
    // CameraPixels: not YUY2 in BT.709, which only swscale reads; the node's own repeats copy
    // any.
    std::shared_ptr<const CapturedFrame> write(const ImageView& picture, bool readable = true) {
        if (picture.width != width || picture.height != height || !picture.hasPixels() ||
            !OutputPixels::canWrite(picture)) {
            return nullptr;
        }
        // Given back last, after the locks below.
        std::shared_ptr<WrittenFrame> frame = takeFrame();
        if (!frame) {
            return nullptr;
        }
        std::unique_lock<std::shared_mutex> writing;
        OutputImage target;
        {
            std::lock_guard lock(mutex);
            pw_buffer* buffer = int(frames.size()) < count - kKeptForSend ? take() : nullptr;
            if (buffer == nullptr) {
                return nullptr;
            }
            spa_data& data = buffer->buffer->datas[0];
            const std::size_t bytes = OutputPixels::frameBytes(format, width, height);
            if (data.data == nullptr || data.maxsize < bytes) {
                spare.push_back(buffer);
                return nullptr;
            }
            target = OutputPixels::packedAt(format, width, height,
                                            static_cast<std::uint8_t*>(data.data), matrix);
            frame->view = OutputPixels::viewOf(target);
            if (readable && !OutputPixels::canWrite(frame->view)) {
                spare.push_back(buffer);
                return nullptr;
            }
            buffer->user_data = nullptr;  // written over with a picture of its own
            frame->buffer = buffer;
            frame->format = format;
            frame->bytes = bytes;
            // Before the frame is known: a buffer taken away meanwhile waits for the picture.
            writing = std::unique_lock(frame->guard);
            frames.push_back(frame.get());
        }
        if (!OutputPixels::write(picture, target)) {
            writing.unlock();
            return nullptr;
        }
        writing.unlock();
        return frame;
    }

    // mutex held: a free buffer, or null. Only taken out of the stream's queue when needed: the
    // stream calls the process callback only while a free buffer waits in its queue.
    pw_buffer* take() {
        if (!spare.empty()) {
            pw_buffer* buffer = spare.back();
            spare.pop_back();
            return buffer;
        }
        if (stream == nullptr || !standing) {
            return nullptr;
        }
        while (pw_buffer* buffer = pw_stream_dequeue_buffer(stream)) {
            const auto held = std::find_if(frames.begin(), frames.end(), [buffer](auto* frame) {
                return frame->buffer == buffer;
            });
            if (held == frames.end()) {
                return buffer;
            }
            // Back from the clients, but a holder still reads it: free once it lets go.
            (*held)->returned = true;
        }
        return nullptr;
    }

    // Loop thread: a buffer comes.
    void add() {
        std::lock_guard lock(mutex);
        ++count;
        standing = true;
    }

    // Loop thread: the graph takes buffer away (null: every buffer). A picture dying with the
    // node (nobody else holds it) stays where it is.
    void forget(const pw_buffer* buffer) {
        std::lock_guard lock(mutex);
        forgetLocked(buffer, nullptr);
    }

    // Loop thread, as the node goes: no writer takes a buffer from here on, and the pictures
    // written ahead move out, but for those diesWithNode names.
    void close(const std::function<bool(const WrittenFrame&)>& diesWithNode) {
        std::lock_guard lock(mutex);
        forgetLocked(nullptr, diesWithNode);
        stream = nullptr;
    }

    const int width;
    const int height;
    const OutputMatrix matrix;
    std::mutex mutex;  // guards the rest but slots
    pw_stream* stream = nullptr;
    OutputFormat format = OutputFormat::BGRA;  // the clients' format
    int count = 0;                             // buffers the stream has
    bool standing = false;  // the stream's buffers may be taken: none went since the last came
    std::vector<pw_buffer*> spare;
    std::vector<WrittenFrame*> frames;

private:
    // A frame made up front, shared without allocating, as new.
    std::shared_ptr<WrittenFrame> takeFrame() {
        for (auto& slot : slots) {
            WrittenFrame* frame = slot.object.get();
            // The buffers stay while the frame is out.
            if (auto shared = slot.tryShare(
                    [owner = shared_from_this(), frame] { owner->giveBack(*frame); })) {
                frame->buffer = nullptr;
                frame->sent = false;
                frame->returned = false;
                frame->view = ImageView();
                return shared;
            }
        }
        return nullptr;
    }

    // A frame's last holder let go.
    void giveBack(WrittenFrame& frame) {
        std::vector<std::uint8_t> copied;  // freed here: only after the graph took buffers away
        {
            std::lock_guard lock(mutex);
            frames.erase(std::remove(frames.begin(), frames.end(), &frame), frames.end());
            if (frame.buffer != nullptr && stream != nullptr && (!frame.sent || frame.returned)) {
                spare.push_back(frame.buffer);
            }
            frame.buffer = nullptr;
            copied.swap(frame.copy);
        }
    }

    void forgetLocked(const pw_buffer* buffer,
                      const std::function<bool(const WrittenFrame&)>& diesWithNode) {
        spare.erase(std::remove_if(spare.begin(), spare.end(),
                                   [buffer](const pw_buffer* spared) {
                                       return buffer == nullptr || spared == buffer;
                                   }),
                    spare.end());
        for (WrittenFrame* frame : frames) {
            if (frame->buffer != nullptr && (buffer == nullptr || frame->buffer == buffer) &&
                !(diesWithNode && diesWithNode(*frame))) {
                frame->copyOut();
            }
        }
        count = buffer == nullptr ? 0 : std::max(count - 1, 0);
        // None is taken out of the stream's queue until the next set came.
        standing = false;
    }

    // At most count - kKeptForSend of them are out at a time.
    std::array<SharedSlot<WrittenFrame>, kMaxBuffers> slots;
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
      hooks_(std::make_unique<Hooks>()),
      buffers_(std::make_shared<Buffers>(config_.width, config_.height, config_.yuvMatrix)) {
    handler_->handler = std::move(handler);
}

VideoSourceNode::~VideoSourceNode() {
    handler_->alive.store(false, std::memory_order_release);
    if (connection_) {
        // No writer takes a buffer from here on, and the pictures written ahead move out, but
        // for those only the node's own slots still hold: nobody reads them after it goes. The
        // sender is done, and the data thread never takes or drops a slot's reference, so the
        // counts hold.
        PipeWireConnection::Lock lock(*connection_);
        connection_->setOnBroken(nullptr);
        buffers_->close([this](const WrittenFrame& frame) {
            long held = 0;
            long count = 0;
            const auto look = [&](const std::shared_ptr<const CapturedFrame>& picture) {
                if (picture.get() == &frame) {
                    ++held;
                    count = picture.use_count();
                }
            };
            for (const Staged& slot : staged_.slots()) {
                look(slot.shared.captured());
            }
            look(repeated_.written);
            return held > 0 && held == count;
        });
        guard_.reset();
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
    events.add_buffer = [](void* data, pw_buffer* buffer) {
        // Off the data thread: each buffer's pages are mapped in before the first frame is
        // written into it, in one system call rather than a page fault at a time.
        if (buffer != nullptr && buffer->buffer != nullptr) {
            buffer->user_data = nullptr;  // holds no picture yet
            for (std::uint32_t i = 0; i < buffer->buffer->n_datas; ++i) {
                const spa_data& memory = buffer->buffer->datas[i];
                FrameMemory::prefault(memory.data, memory.maxsize);
            }
            static_cast<VideoSourceNode*>(data)->buffers_->add();
        }
    };
    events.remove_buffer = [](void* data, pw_buffer* buffer) {
        static_cast<VideoSourceNode*>(data)->buffers_->forget(buffer);
    };
    events.process = [](void* data) { static_cast<VideoSourceNode*>(data)->onProcess(); };

    PipeWireConnection::Lock lock(*connection_);
    guard_ = std::make_unique<LinkFormatGuard>(*connection_);
    const std::string description =
        config_.description.empty() ? config_.nodeName : config_.description;
    pw_properties* props = pw_properties_new(PW_KEY_MEDIA_CLASS, config_.mediaClass.c_str(),
                                             PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                             "Capture", PW_KEY_NODE_NAME, config_.nodeName.c_str(),
                                             PW_KEY_NODE_DESCRIPTION, description.c_str(), nullptr);
    if (!config_.mediaRole.empty()) {
        pw_properties_set(props, PW_KEY_MEDIA_ROLE, config_.mediaRole.c_str());
    }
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
    // The connection breaking takes the node, whatever state its stream reached: on a daemon on
    // its way out, which still takes connections but answers none, it never gets past connecting.
    // Set under the loop lock, so that a break is either seen here or reaches the handler.
    connection_->setOnBroken([this] { onStateChanged(PW_STREAM_STATE_UNCONNECTED, nullptr); });
    if (connection_->isBroken()) {
        if (error != nullptr) {
            *error = "PipeWire went away while the node was published";
        }
        connection_->setOnBroken(nullptr);
        spa_hook_remove(&hooks_->listener);
        pw_stream_destroy(stream_);
        stream_ = nullptr;
        return false;
    }
    // Writers may take buffers from now on; none exists before publish() returns.
    std::lock_guard guard(buffers_->mutex);
    buffers_->stream = stream_;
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
    stampPicture(nullptr);
    return publishStaged(std::int64_t(monotonicNanos()));
}

bool VideoSourceNode::send(Picture picture, std::int64_t presentationNanos) {
    if (picture.width() != config_.width || picture.height() != config_.height || !isStreaming()) {
        return false;
    }
    bool writable = false;
    picture.read([this, &writable](const ImageView& view) {
        writable = view.width == config_.width && view.height == config_.height &&
                   OutputPixels::canWrite(view);
    });
    if (!writable) {
        return false;
    }
    stampPicture(picture.identity());
    if (const std::shared_ptr<const PixelBuffer>& frame = picture.frame()) {
        if (auto written = repeatOf(frame)) {
            picture = std::move(written);
        }
    }
    // Replacing the slot's previous picture lets go of it here, never on the data thread.
    staged_.back().shared = std::move(picture);
    return publishStaged(presentationNanos);
}

std::shared_ptr<const CapturedFrame> VideoSourceNode::repeatOf(
    const std::shared_ptr<const PixelBuffer>& frame) {
    const PixelFormat format = negotiated_.load(std::memory_order_acquire);
    if (!isYuv(format) || frame.get() != std::exchange(lastSent_, frame.get())) {
        repeated_ = {};
        return nullptr;
    }
    if (repeated_.source != frame || repeated_.format != format || !repeated_.written) {
        repeated_ = {};
        auto written = buffers_->write(ImageView::of(*frame), false);
        if (!written) {
            return nullptr;
        }
        repeated_ = Repeated{frame, std::move(written), format};
    }
    return repeated_.written;
}

void VideoSourceNode::stampPicture(const void* identity) {
    // The sends of one picture in a row share a number. The node holds the picture all along (a
    // staged slot keeps it until a newer one replaces it), so its owner cannot write to it
    // meanwhile (nor reuse its memory, nor free it for another picture to take its address):
    // a buffer written with it earlier in the run still holds its pixels.
    if (identity == nullptr || identity != lastStaged_) {
        ++pictureRun_;
    }
    lastStaged_ = identity;
    staged_.back().picture = identity == nullptr ? 0 : pictureRun_;
}

bool VideoSourceNode::publishStaged(std::int64_t presentationNanos) {
    staged_.back().presentationNanos = presentationNanos;
    staged_.publish();
    // The slot handed back is one the data thread is done with: let go of what it showed now, so
    // that a camera buffer goes back to its camera (or a pool frame to its pool) a frame earlier.
    staged_.back().shared = {};
    PipeWireConnection::Lock lock(*connection_);
    if (stream_ == nullptr || !isStreaming()) {
        return false;
    }
    pw_stream_trigger_process(stream_);
    return true;
}

void VideoSourceNode::stageCopy(const PixelBuffer& frame) {
    Staged& slot = staged_.back();
    slot.shared = {};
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
    if (guard_) {
        guard_->setStreaming(streaming);
    }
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
        if (guard_) {
            guard_->setNode(pw_stream_get_node_id(stream_));
        }
    }

    // Our own destruction removes the listener first, so an error or a fall back to unconnected
    // here is always the graph's doing: a broken connection ends in unconnected (also before the
    // stream got anywhere), a node the daemon destroyed in error.
    const bool gone =
        state == PW_STREAM_STATE_ERROR ||
        (state == PW_STREAM_STATE_UNCONNECTED && (wasConnected_ || connection_->isBroken()));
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
    if (id != SPA_PARAM_Format) {
        return;
    }
    if (guard_) {
        guard_->setFormat(param);
    }
    if (param == nullptr) {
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
    if (config_.onFormat) {
        queue_.async([handler = handler_, onFormat = config_.onFormat, format] {
            if (handler->alive.load(std::memory_order_acquire)) {
                onFormat(format);
            }
        });
    }
    {
        std::lock_guard guard(buffers_->mutex);
        buffers_->format = format;
    }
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

std::shared_ptr<const CapturedFrame> VideoSourceNode::writeAhead(const ImageView& picture) {
    return buffers_->write(picture);
}

FrameWriter VideoSourceNode::frameWriter() const {
    return [buffers = buffers_](const ImageView& picture) { return buffers->write(picture); };
}

bool VideoSourceNode::sendWritten(const Staged& staged) {
    const auto* written = dynamic_cast<const WrittenFrame*>(staged.shared.captured().get());
    if (written == nullptr || written->owner != buffers_.get()) {
        return false;
    }
    pw_buffer* buffer = nullptr;
    {
        std::lock_guard lock(buffers_->mutex);
        // Its own buffer once, in the format the clients still take; a repeat is copied.
        if (written->buffer != nullptr && !written->sent &&
            written->format == negotiated_.load(std::memory_order_acquire)) {
            written->sent = true;
            buffer = written->buffer;
        }
    }
    if (buffer == nullptr) {
        return false;
    }
    const int stride = OutputPixels::lineStride(written->format, config_.width);
    queueFilled(buffer, written->bytes, stride, staged.presentationNanos);
    return true;
}

void VideoSourceNode::queueFilled(pw_buffer* buffer, std::size_t bytes, int stride,
                                  std::int64_t presentationNanos) {
    spa_buffer* spa = buffer->buffer;
    spa_data& data = spa->datas[0];
    data.chunk->offset = 0;
    data.chunk->size = std::uint32_t(bytes);
    data.chunk->stride = stride;
    data.chunk->flags = 0;
    if (auto* header = static_cast<spa_meta_header*>(
            spa_buffer_find_meta_data(spa, SPA_META_Header, sizeof(spa_meta_header)))) {
        header->pts = presentationNanos;
        header->flags = 0;
        header->seq = sequence_++;
        header->dts_offset = 0;
    }
    pw_stream_queue_buffer(stream_, buffer);
}

void VideoSourceNode::onProcess() {
    // Real-time: queue the frame written ahead, or dequeue, write the newest frame once in the
    // negotiated format, queue. Nothing else.
    const Staged* staged = staged_.takeNewest();
    if (staged == nullptr) {
        staged = std::exchange(unwritten_, nullptr);
    }
    if (staged == nullptr) {
        return;
    }
    unwritten_ = nullptr;
    if (sendWritten(*staged)) {
        return;
    }
    pw_buffer* buffer = nullptr;
    {
        std::lock_guard lock(buffers_->mutex);
        buffer = buffers_->take();
    }
    if (buffer == nullptr) {
        unwritten_ = staged;  // written in the next cycle, unless a newer frame comes first
        return;
    }
    spa_buffer* spa = buffer->buffer;
    spa_data& data = spa->datas[0];
    const PixelFormat format = negotiated_.load(std::memory_order_acquire);
    const std::size_t frameBytes = OutputPixels::frameBytes(format, config_.width, config_.height);
    const bool hasPixels = !staged->shared.empty() || staged->owned.size() == copyBytes_;
    if (!hasPixels || data.data == nullptr || data.chunk == nullptr || data.maxsize < frameBytes) {
        if (data.chunk != nullptr) {
            data.chunk->size = 0;
        }
        buffer->user_data = nullptr;
        pw_stream_queue_buffer(stream_, buffer);
        return;
    }
    void* const picture = heldPicture(staged->picture, format);
    if (picture != nullptr && buffer->user_data == picture) {
        // Back from the clients still holding this very picture: out again as it is.
        queueFilled(buffer, frameBytes, OutputPixels::lineStride(format, config_.width),
                    staged->presentationNanos);
        return;
    }
    buffer->user_data = nullptr;
    // One captured reference, so that the reader fits std::function without allocating.
    struct Target {
        OutputImage image;
        bool written = false;
    } target{OutputPixels::packedAt(format, config_.width, config_.height,
                                    static_cast<std::uint8_t*>(data.data), config_.yuvMatrix)};
    const auto* written = dynamic_cast<const WrittenFrame*>(staged->shared.captured().get());
    if (written != nullptr && written->format == format && written->bytes == frameBytes) {
        // A repeat of a picture written ahead in this format: its bytes as they are.
        written->read([&target, frameBytes](const ImageView& view) {
            std::memcpy(target.image.planes[0], view.planes[0], frameBytes);
            target.written = true;
        });
    } else if (!staged->shared.empty()) {
        // Written once: from the picture (a BGRA frame, a camera frame or a decoded loop
        // picture) into the graph's buffer, converted on the way.
        staged->shared.read([&target](const ImageView& view) {
            target.written = OutputPixels::write(view, target.image);
        });
    } else {
        ImageView view;
        view.width = config_.width;
        view.height = config_.height;
        view.format = ImageView::kFormatBGRA;
        view.planes[0] = staged->owned.data();
        view.strides[0] = config_.width * 4;
        target.written = OutputPixels::write(view, target.image);
    }
    if (!target.written) {
        data.chunk->size = 0;
        pw_stream_queue_buffer(stream_, buffer);
        return;
    }
    buffer->user_data = picture;
    queueFilled(buffer, frameBytes, target.image.strides[0], staged->presentationNanos);
}

}  // namespace velmora::platform
