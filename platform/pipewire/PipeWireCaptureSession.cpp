#include "platform/pipewire/PipeWireCaptureSession.h"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wpedantic"
#include <pipewire/pipewire.h>
#include <spa/debug/types.h>
#include <spa/param/video/format-utils.h>
#include <spa/param/video/type-info.h>
#include <spa/pod/builder.h>
#pragma GCC diagnostic pop

#include "platform/FrameMemory.h"
#include "platform/SerialQueue.h"
#include "platform/media/PixelFormats.h"
#include "platform/pipewire/InPlaceShared.h"
#include "platform/pipewire/PipeWireCameraRegistry.h"
#include "platform/pipewire/PipeWireConnection.h"

namespace velmora::platform {

namespace {

constexpr spa_rectangle kPreferredSize{1280, 720};
constexpr spa_rectangle kMinSize{1, 1};
constexpr spa_rectangle kMaxSize{8192, 8192};
constexpr spa_fraction kPreferredRate{30, 1};
constexpr spa_fraction kMinRate{0, 1};
constexpr spa_fraction kMaxRate{1000, 1};

// Buffers larger than this are not copied (no camera sends them; a bogus maxsize must not make
// us allocate without bound).
constexpr std::size_t kMaxFrameBytes = std::size_t(256) << 20;

constexpr int kMaxBuffers = 4;

// A format's id as PipeWire spells it, or SPA_VIDEO_FORMAT_UNKNOWN.
std::uint32_t spaFormatOf(const PixelFormats::Format& format) {
    if (format.name == nullptr) {
        return SPA_VIDEO_FORMAT_UNKNOWN;
    }
    const std::uint32_t id = spa_debug_type_find_type_short(spa_type_video_format, format.name);
    return id == SPA_ID_INVALID ? std::uint32_t(SPA_VIDEO_FORMAT_UNKNOWN) : id;
}

// The raw capture format PipeWire names so, or AV_PIX_FMT_NONE.
int avFormatFor(std::uint32_t spaFormat) {
    for (const auto& f : PixelFormats::kFormats) {
        if (f.takes(PixelFormats::kCapture) && f.family != PixelFormats::Family::Compressed &&
            spaFormatOf(f) == spaFormat) {
            return f.av;
        }
    }
    return AV_PIX_FMT_NONE;
}

spa_pod* rawFormatParam(spa_pod_builder* b) {
    spa_pod_frame frame{};
    spa_pod_builder_push_object(b, &frame, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_add(b, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
                        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), 0);
    spa_pod_builder_prop(b, SPA_FORMAT_VIDEO_format, 0);
    spa_pod_frame choice{};
    spa_pod_builder_push_choice(b, &choice, SPA_CHOICE_Enum, 0);
    bool first = true;
    for (const auto& f : PixelFormats::kFormats) {
        if (!f.takes(PixelFormats::kCapture) || f.family == PixelFormats::Family::Compressed) {
            continue;
        }
        if (first) {
            spa_pod_builder_id(b, spaFormatOf(f));  // the default: the first preferred
            first = false;
        }
        spa_pod_builder_id(b, spaFormatOf(f));
    }
    spa_pod_builder_pop(b, &choice);
    spa_pod_builder_add(b, SPA_FORMAT_VIDEO_size,
                        SPA_POD_CHOICE_RANGE_Rectangle(&kPreferredSize, &kMinSize, &kMaxSize),
                        SPA_FORMAT_VIDEO_framerate,
                        SPA_POD_CHOICE_RANGE_Fraction(&kPreferredRate, &kMinRate, &kMaxRate), 0);
    return static_cast<spa_pod*>(spa_pod_builder_pop(b, &frame));
}

spa_pod* mjpegFormatParam(spa_pod_builder* b) {
    return static_cast<spa_pod*>(spa_pod_builder_add_object(
        b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_mjpg), SPA_FORMAT_VIDEO_size,
        SPA_POD_CHOICE_RANGE_Rectangle(&kPreferredSize, &kMinSize, &kMaxSize),
        SPA_FORMAT_VIDEO_framerate,
        SPA_POD_CHOICE_RANGE_Fraction(&kPreferredRate, &kMinRate, &kMaxRate)));
}

std::optional<CameraFrameFormat> parseFormat(const spa_pod* param) {
    std::uint32_t mediaType = 0;
    std::uint32_t mediaSubtype = 0;
    if (param == nullptr || spa_format_parse(param, &mediaType, &mediaSubtype) < 0 ||
        mediaType != SPA_MEDIA_TYPE_video) {
        return std::nullopt;
    }
    CameraFrameFormat format;
    if (mediaSubtype == SPA_MEDIA_SUBTYPE_raw) {
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0) {
            return std::nullopt;
        }
        format.pixelFormat = avFormatFor(info.format);
        if (format.pixelFormat == AV_PIX_FMT_NONE) {
            return std::nullopt;
        }
        format.width = int(info.size.width);
        format.height = int(info.size.height);
        // A camera that names its colours (our own virtual camera does) is read in them.
        if (info.color_matrix == SPA_VIDEO_COLOR_MATRIX_BT709) {
            format.colorSpace = AVCOL_SPC_BT709;
        }
        format.fullRange = info.color_range == SPA_VIDEO_COLOR_RANGE_0_255;
    } else if (mediaSubtype == SPA_MEDIA_SUBTYPE_mjpg) {
        spa_video_info_mjpg info{};
        if (spa_format_video_mjpg_parse(param, &info) < 0) {
            return std::nullopt;
        }
        format.mjpeg = true;
        format.width = int(info.size.width);
        format.height = int(info.size.height);
    } else {
        return std::nullopt;
    }
    return format;
}

}  // namespace

// One captured frame in the session's own memory: the bytes as the camera delivered them (every
// plane one after the other, then zeroed padding, as libavcodec reads past an MJPEG frame's end)
// and, for a raw frame, its picture as a view of them. The loop thread writes it while nobody
// else holds it; once handed out it is only read.
struct PipeWireCaptureSession::PooledFrame final : CapturedFrame {
    PooledFrame(const CameraFrameFormat& f, std::size_t capacityBytes)
        : format(f),
          capacity(capacityBytes),
          // Not initialised: each frame writes what it reads, its padding included.
          bytes(FrameMemory::allocate(capacityBytes + CameraFrameConverter::kInputPadding)) {
        frame.data = bytes.get();
    }

    [[nodiscard]] int width() const override { return format.width; }
    [[nodiscard]] int height() const override { return format.height; }
    void read(const std::function<void(const ImageView&)>& reader) const override {
        if (view) {
            reader(*view);
        }
    }

    // Copies the buffer's planes in; false when the buffer is unmapped, flagged corrupt,
    // inconsistent or too large.
    bool copy(const spa_buffer& buffer) {
        const std::uint32_t planes = buffer.n_datas;
        if (planes == 0 || planes > 4) {
            return false;
        }
        std::size_t used = 0;
        for (std::uint32_t i = 0; i < planes; ++i) {
            const spa_data& data = buffer.datas[i];
            if (data.data == nullptr || data.chunk == nullptr ||
                (data.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) != 0) {
                return false;
            }
            const std::size_t offset = data.chunk->offset;
            const std::size_t size = data.chunk->size;
            if (offset > data.maxsize || size > data.maxsize - offset || size > capacity - used) {
                return false;
            }
            std::memcpy(bytes.get() + used, static_cast<const std::uint8_t*>(data.data) + offset,
                        size);
            frame.offsets[i] = used;
            frame.sizes[i] = size;
            frame.strides[i] = data.chunk->stride;
            used += size;
        }
        if (used == 0) {
            return false;
        }
        std::memset(bytes.get() + used, 0, CameraFrameConverter::kInputPadding);
        frame.size = used;
        frame.planeCount = int(planes);
        return true;
    }

    const CameraFrameFormat format;
    const std::size_t capacity;
    const FrameMemory::Block bytes;  // null when there was no memory
    CameraFrameBytes frame;
    std::optional<ImageView> view;  // raw frames
};

// The frames of one negotiated format, sized for the largest buffer PipeWire gave: made on the
// loop thread as the data thread first finds none free (that frame is dropped, like a late one),
// at most kMaxFrames, so that the data thread only takes and fills them and no more are resident
// than the frames in flight need. A frame handed out is shared without allocating and comes
// back when its last holder lets go, on whichever thread that is; the pool stays until then.
struct PipeWireCaptureSession::FramePool : std::enable_shared_from_this<FramePool> {
    FramePool(const CameraFrameFormat& f, std::size_t capacityBytes)
        : format(f), capacity(capacityBytes) {}

    // Loop thread: makes one more frame unless all are made.
    void grow() {
        const std::size_t count = made.load(std::memory_order_relaxed);
        if (count >= kMaxFrames) {
            return;
        }
        auto frame = std::make_unique<PooledFrame>(format, capacity);
        if (!frame->bytes) {
            return;
        }
        slots[count].object = std::move(frame);
        made.store(count + 1, std::memory_order_release);
    }

    // Data thread: a frame nobody holds, or null while all are out; *wantsMore is set when none
    // was free and more may be made.
    std::shared_ptr<PooledFrame> take(bool* wantsMore) {
        const std::size_t count = made.load(std::memory_order_acquire);
        for (std::size_t i = 0; i < count; ++i) {
            // The pool stays while the frame is out.
            if (auto frame = slots[i].tryShare([pool = shared_from_this()] {})) {
                *wantsMore = false;
                return frame;
            }
        }
        *wantsMore = count < kMaxFrames;
        return nullptr;
    }

    const CameraFrameFormat format;
    const std::size_t capacity;
    std::array<SharedSlot<PooledFrame>, kMaxFrames> slots;
    std::atomic<std::size_t> made{0};  // slots up to this hold a frame; written by the loop thread
};

// The frame-queue side. Shared with the posted work, which holds it weakly.
struct PipeWireCaptureSession::Consumer {
    // Takes the newest frame and hands it to its handler. One job is queued or running at a time
    // (pending), so frames reach the handlers in order even when the frame queue changes.
    void run() {
        std::shared_ptr<PooledFrame> frame;
        std::shared_ptr<const CapturedFrame> written;
        std::shared_ptr<const FrameHandler> frameHandler;
        std::shared_ptr<const CapturedFrameHandler> capturedHandler;
        {
            std::lock_guard lock(mutex);
            frame = std::move(waiting);
            written = std::move(waitingWritten);
            frameHandler = handler;
            capturedHandler = captured;
        }
        if (frame && alive.load(std::memory_order_acquire)) {
            deliver(std::move(frame), frameHandler.get(), capturedHandler.get());
        }
        if (written && capturedHandler && *capturedHandler &&
            alive.load(std::memory_order_acquire)) {
            (*capturedHandler)(std::move(written));
        }
        // A frame that arrived while this ran found the job pending and posted nothing.
        SerialQueue* target = nullptr;
        {
            std::lock_guard lock(mutex);
            if ((waiting || waitingWritten) && queue != nullptr &&
                alive.load(std::memory_order_acquire)) {
                target = queue;
            } else {
                pending = false;
            }
        }
        if (target != nullptr) {
            target->async(job);
        }
    }

    void deliver(std::shared_ptr<PooledFrame> frame, const FrameHandler* frameHandler,
                 const CapturedFrameHandler* capturedHandler) {
        if (frame->view && capturedHandler != nullptr && *capturedHandler) {
            (*capturedHandler)(std::move(frame));
            return;
        }
        if (frameHandler == nullptr || !*frameHandler) {
            return;
        }
        const std::optional<ImageView> view =
            frame->format.mjpeg ? converter.convert(frame->format, frame->frame) : frame->view;
        if (view) {
            (*frameHandler)(*view);
        }
    }

    std::mutex mutex;  // guards the fields up to pending
    SerialQueue* queue = nullptr;
    std::shared_ptr<const FrameHandler> handler;
    std::shared_ptr<const CapturedFrameHandler> captured;
    std::shared_ptr<const ErrorHandler> errors;
    std::shared_ptr<const RefusalHandler> refusals;
    std::shared_ptr<PooledFrame> waiting;                 // the newest frame, not taken yet
    std::shared_ptr<const CapturedFrame> waitingWritten;  // or the newest written by the writer
    bool pending = false;                                 // the job is queued or running

    std::atomic<bool> alive{true};   // cleared when the session goes
    std::shared_ptr<WorkItem> job;   // made once and posted again and again
    CameraFrameConverter converter;  // frame queue only: MJPEG frames
};

struct PipeWireCaptureSession::StreamHooks {
    spa_hook listener{};
    pw_stream_events events{};
};

PipeWireCaptureSession::PipeWireCaptureSession(std::shared_ptr<PipeWireCameraRegistry> registry)
    : PipeWireCaptureSession(RegistrySource()) {
    attach(std::move(registry));
}

PipeWireCaptureSession::PipeWireCaptureSession(RegistrySource source)
    : source_(std::move(source)),
      consumer_(std::make_shared<Consumer>()),
      hooks_(std::make_unique<StreamHooks>()) {
    consumer_->job = std::make_shared<WorkItem>([weak = std::weak_ptr<Consumer>(consumer_)] {
        if (auto consumer = weak.lock()) {
            consumer->run();
        }
    });
    auto& events = hooks_->events;
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = [](void* data, pw_stream_state /*old*/, pw_stream_state state,
                              const char* error) {
        static_cast<PipeWireCaptureSession*>(data)->onStateChanged(state, error);
    };
    events.param_changed = [](void* data, std::uint32_t id, const spa_pod* param) {
        static_cast<PipeWireCaptureSession*>(data)->onParamChanged(id, param);
    };
    events.add_buffer = [](void* data, pw_buffer* buffer) {
        static_cast<PipeWireCaptureSession*>(data)->onAddBuffer(buffer);
    };
    events.process = [](void* data) { static_cast<PipeWireCaptureSession*>(data)->onProcess(); };
    if (source_) {
        attach(source_());
    }
}

void PipeWireCaptureSession::attach(std::shared_ptr<PipeWireCameraRegistry> registry) {
    registry_ = std::move(registry);
    registryListener_ = 0;
    if (registry_) {
        registryListener_ =
            registry_->addListener([this](const PipeWireCameraNode& node, bool added) {
                if (!added) {
                    onCameraRemoved(node.id, node.device.localizedName);
                }
            });
        SerialQueue* queue = nullptr;
        {
            std::lock_guard guard(consumer_->mutex);
            queue = consumer_->queue;
        }
        PipeWireConnection::Lock lock(registry_->connection());
        std::lock_guard process(processMutex_);
        frameQueue_ = queue;
    }
}

void PipeWireCaptureSession::followCurrentRegistry() {
    if (!source_ || (registry_ && registry_->isConnected())) {
        return;
    }
    auto current = source_();
    if (!current || current == registry_) {
        return;
    }
    if (registry_) {
        // Nothing of the old connection calls us after this: the stream and the listener go.
        registry_->removeListener(registryListener_);
        PipeWireConnection::Lock lock(registry_->connection());
        destroyStream();
    }
    attach(std::move(current));
}

PipeWireCaptureSession::~PipeWireCaptureSession() {
    consumer_->alive.store(false, std::memory_order_release);
    consumer_->job->cancel();
    SerialQueue* queue = nullptr;
    if (registry_) {
        registry_->removeListener(registryListener_);
        PipeWireConnection::Lock lock(registry_->connection());
        destroyStream();
        queue = frameQueue_;
    }
    // A handler call already under way finishes before the owner's captures may go.
    if (queue != nullptr && !queue->isCurrent()) {
        queue->sync([] {});
    }
}

bool PipeWireCaptureSession::setInput(const CameraDevice& device, std::string* error) {
    auto fail = [error](std::string message) {
        if (error != nullptr) {
            *error = std::move(message);
        }
        return false;
    };
    followCurrentRegistry();
    if (!registry_ || !registry_->isConnected()) {
        return fail("PipeWire is not available");
    }
    // Only a camera the registry lists is ever handed to PipeWire.
    const auto node = registry_->camera(device.uniqueID);
    if (!node) {
        return fail("No camera with the unique ID " + device.uniqueID);
    }
    PipeWireConnection::Lock lock(registry_->connection());
    input_ = node->device;
    inputRefused_ = false;
    if (running_) {
        connectStream();
    }
    return true;
}

void PipeWireCaptureSession::removeInput() {
    if (!registry_) {
        return;
    }
    PipeWireConnection::Lock lock(registry_->connection());
    input_.reset();
    inputRefused_ = false;
    destroyStream();
}

bool PipeWireCaptureSession::hasInput() const {
    if (!registry_) {
        return false;
    }
    PipeWireConnection::Lock lock(registry_->connection());
    return input_.has_value();
}

void PipeWireCaptureSession::startRunning() {
    followCurrentRegistry();
    if (!registry_) {
        return;
    }
    PipeWireConnection::Lock lock(registry_->connection());
    if (running_) {
        return;
    }
    running_ = true;
    inputRefused_ = false;
    connectStream();
}

void PipeWireCaptureSession::stopRunning() {
    if (!registry_) {
        return;
    }
    PipeWireConnection::Lock lock(registry_->connection());
    running_ = false;
    inputRefused_ = false;
    destroyStream();
}

bool PipeWireCaptureSession::isRunning() const {
    if (!registry_) {
        return false;
    }
    PipeWireConnection::Lock lock(registry_->connection());
    return running_;
}

void PipeWireCaptureSession::setFrameHandler(SerialQueue& queue, FrameHandler handler) {
    {
        std::lock_guard guard(consumer_->mutex);
        consumer_->queue = &queue;
        consumer_->handler = std::make_shared<const FrameHandler>(std::move(handler));
    }
    if (registry_) {
        PipeWireConnection::Lock lock(registry_->connection());
        std::lock_guard process(processMutex_);
        frameQueue_ = &queue;
    }
}

void PipeWireCaptureSession::setCapturedFrameHandler(CapturedFrameHandler handler) {
    std::lock_guard guard(consumer_->mutex);
    consumer_->captured = std::make_shared<const CapturedFrameHandler>(std::move(handler));
}

template <typename Value>
void PipeWireCaptureSession::replaceProcessField(Value& field, Value value) {
    std::optional<PipeWireConnection::Lock> lock;
    if (registry_) {
        lock.emplace(registry_->connection());
    }
    std::lock_guard process(processMutex_);
    std::swap(field, value);
}

void PipeWireCaptureSession::setFrameWriter(FrameWriter writer) {
    replaceProcessField(writer_, std::move(writer));
}

void PipeWireCaptureSession::setWrittenFrameHandler(CapturedFrameHandler handler) {
    replaceProcessField(writtenHandler_, std::move(handler));
}

void PipeWireCaptureSession::setErrorHandler(ErrorHandler handler) {
    std::lock_guard guard(consumer_->mutex);
    consumer_->errors = std::make_shared<const ErrorHandler>(std::move(handler));
}

void PipeWireCaptureSession::setRefusalHandler(RefusalHandler handler) {
    std::lock_guard guard(consumer_->mutex);
    consumer_->refusals = std::make_shared<const RefusalHandler>(std::move(handler));
}

bool PipeWireCaptureSession::refusedInput() const {
    if (!registry_) {
        return false;
    }
    PipeWireConnection::Lock lock(registry_->connection());
    return inputRefused_;
}

std::optional<CameraFrameFormat> PipeWireCaptureSession::negotiatedFormat() const {
    if (!registry_) {
        return std::nullopt;
    }
    PipeWireConnection::Lock lock(registry_->connection());
    return agreed_;
}

void PipeWireCaptureSession::connectStream() {
    destroyStream();
    if (!running_ || !input_) {
        return;
    }
    const auto node = registry_->camera(input_->uniqueID);
    if (!node) {
        // The camera went away since it was chosen: the session cannot run.
        running_ = false;
        return;
    }
    const std::string target = std::to_string(node->serial);
    pw_properties* props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Camera",
        PW_KEY_TARGET_OBJECT, target.c_str(), PW_KEY_NODE_DONT_RECONNECT, "true", nullptr);
    pw_stream* stream =
        pw_stream_new(registry_->connection().core(), "Velmora camera capture", props);
    if (stream == nullptr) {
        running_ = false;
        return;
    }
    pw_loop* loop = pw_thread_loop_get_loop(registry_->connection().threadLoop());
    spa_source* poolLow = pw_loop_add_event(
        loop,
        [](void* data, std::uint64_t /*count*/) {
            static_cast<PipeWireCaptureSession*>(data)->onPoolLow();
        },
        this);
    refused_ = pw_loop_add_event(
        loop,
        [](void* data, std::uint64_t /*count*/) {
            static_cast<PipeWireCaptureSession*>(data)->onRefused();
        },
        this);
    agreed_.reset();
    {
        std::lock_guard process(processMutex_);
        stream_ = stream;
        loop_ = loop;
        poolLow_ = poolLow;
    }
    pw_stream_add_listener(stream_, &hooks_->listener, &hooks_->events, this);

    std::uint8_t buffer[2048];
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, buffer, sizeof(buffer));
    const spa_pod* params[2] = {rawFormatParam(&builder), mjpegFormatParam(&builder)};
    targetNodeId_ = node->id;
    // Never moved to another camera when this one goes: the session reports the loss instead.
    // Processed on the data thread, in the cycle that wakes it, rather than handed on to the loop
    // thread: one thread wake-up a frame fewer.
    const auto flags =
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                     PW_STREAM_FLAG_DONT_RECONNECT | PW_STREAM_FLAG_RT_PROCESS);
    if (pw_stream_connect(stream_, PW_DIRECTION_INPUT, PW_ID_ANY, flags, params, 2) < 0) {
        destroyStream();
        running_ = false;
    }
}

void PipeWireCaptureSession::destroyStream() {
    if (stream_ != nullptr) {
        // Also takes the stream off the data thread: no process callback runs after this.
        spa_hook_remove(&hooks_->listener);
        pw_stream_destroy(stream_);
    }
    targetNodeId_ = 0;
    std::shared_ptr<FramePool> pool;  // let go of after the lock
    spa_source* poolLow = nullptr;
    {
        std::lock_guard process(processMutex_);
        stream_ = nullptr;
        format_.reset();
        pool = std::move(pool_);
        poolLow = std::exchange(poolLow_, nullptr);
    }
    if (poolLow != nullptr) {
        pw_loop_destroy_source(loop_, poolLow);
    }
    if (refused_ != nullptr) {
        pw_loop_destroy_source(loop_, std::exchange(refused_, nullptr));
    }
    dropWaitingFrame();
}

void PipeWireCaptureSession::fail(const std::string& message) {
    if (!running_) {
        return;
    }
    // The stream stays until the next control call: it may be the one calling us now.
    running_ = false;
    tellConsumer([message](Consumer& consumer) {
        std::shared_ptr<const ErrorHandler> handler;
        {
            std::lock_guard lock(consumer.mutex);
            handler = consumer.errors;
        }
        if (handler && *handler) {
            (*handler)(message);
        }
    });
}

void PipeWireCaptureSession::tellConsumer(std::function<void(Consumer&)> tell) {
    if (frameQueue_ == nullptr) {
        return;
    }
    frameQueue_->async([weak = std::weak_ptr<Consumer>(consumer_), tell = std::move(tell)] {
        auto consumer = weak.lock();
        if (consumer && consumer->alive.load(std::memory_order_acquire)) {
            tell(*consumer);
        }
    });
}

void PipeWireCaptureSession::onStateChanged(int state, const char* error) {
    if (state == PW_STREAM_STATE_ERROR) {
        fail(std::string("Camera stream failed: ") + (error != nullptr ? error : "unknown"));
    } else if (state == PW_STREAM_STATE_UNCONNECTED) {
        fail("Camera stream was disconnected");
    }
}

void PipeWireCaptureSession::onParamChanged(std::uint32_t id, const spa_pod* param) {
    if (id != SPA_PARAM_Format) {
        return;
    }
    agreed_ = parseFormat(param);
    const bool accepted = agreed_ && accepts(*agreed_);
    std::shared_ptr<FramePool> pool;  // let go of after the lock
    {
        std::lock_guard process(processMutex_);
        pool = std::move(pool_);
        format_ = accepted ? agreed_ : std::nullopt;
    }
    dropWaitingFrame();
    if (!accepted) {
        if (agreed_ && refused_ != nullptr) {
            // The stream cannot go within its own callback: right after it.
            pw_loop_signal_event(loop_, refused_);
        }
        return;
    }
    std::uint8_t buffer[256];
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, buffer, sizeof(buffer));
    // Plain memory only: DMA buffers cannot be read by the processor without mapping tricks.
    // At most four: a buffer comes back within the cycle that brought it, and each one is a
    // whole frame mapped (and so resident) here; the graph gives a link the most both ends take.
    const spa_pod* params[1] = {static_cast<spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(4, 2, kMaxBuffers), SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))))};
    pw_stream_update_params(stream_, params, 1);
}

bool PipeWireCaptureSession::accepts(const CameraFrameFormat& format) {
    if (format.width <= kMaxPictureSide && format.height <= kMaxPictureSide) {
        return true;
    }
    const std::string size = std::to_string(format.width) + "x" + std::to_string(format.height);
    const std::string camera = input_ ? input_->localizedName : std::string("?");
    std::string refusal = (input_ ? input_->uniqueID : std::string()) + " " + size;
    if (refusal != refusalLogged_) {
        refusalLogged_ = std::move(refusal);
        const std::string largest =
            std::to_string(kMaxPictureSide) + "x" + std::to_string(kMaxPictureSide);
        log_.error("Camera " + camera + " sends " + size + " pictures, larger than the " + largest +
                   " the program takes; it is not shown");
    }
    return false;
}

void PipeWireCaptureSession::onAddBuffer(pw_buffer* buffer) {
    if (!format_ || buffer == nullptr || buffer->buffer == nullptr) {
        return;
    }
    std::size_t total = 0;
    for (std::uint32_t i = 0; i < buffer->buffer->n_datas; ++i) {
        total += buffer->buffer->datas[i].maxsize;
    }
    if (total == 0 || total > kMaxFrameBytes) {
        return;
    }
    // Big enough for every buffer. Its frames are made as the process callback finds itself short
    // of them (onPoolLow): none while the frame writer takes every picture.
    if (!pool_ || pool_->capacity < total) {
        auto pool = std::make_shared<FramePool>(*format_, total);
        std::lock_guard process(processMutex_);
        std::swap(pool_, pool);
    }
}

void PipeWireCaptureSession::onRefused() {
    if (stream_ == nullptr || !agreed_ || format_) {
        return;
    }
    destroyStream();
    running_ = false;
    inputRefused_ = true;
    tellConsumer([](Consumer& consumer) {
        std::shared_ptr<const RefusalHandler> handler;
        {
            std::lock_guard lock(consumer.mutex);
            handler = consumer.refusals;
        }
        if (handler && *handler) {
            (*handler)();
        }
    });
}

void PipeWireCaptureSession::onPoolLow() {
    if (pool_) {
        pool_->grow();
    }
}

std::shared_ptr<PipeWireCaptureSession::PooledFrame> PipeWireCaptureSession::capture(
    const spa_buffer& buffer) {
    if (!pool_ || !format_) {
        return nullptr;
    }
    bool wantsMore = false;
    std::shared_ptr<PooledFrame> frame = pool_->take(&wantsMore);
    if (wantsMore && poolLow_ != nullptr) {
        // The loop thread makes the next one: memory is never allocated here.
        pw_loop_signal_event(loop_, poolLow_);
    }
    if (!frame || !frame->copy(buffer)) {
        return nullptr;
    }
    frame->view.reset();
    if (!format_->mjpeg) {
        // Raw frames only: the view points into the frame's bytes, nothing is read yet.
        frame->view = loopConverter_.convert(*format_, frame->frame);
        if (!frame->view) {
            return nullptr;
        }
    }
    return frame;
}

void PipeWireCaptureSession::onProcess() {
    // Never waits: the loop thread holds the mutex only to swap a field, and a cycle that meets it
    // leaves the camera's buffers to the next one.
    std::unique_lock process(processMutex_, std::try_to_lock);
    if (!process.owns_lock() || stream_ == nullptr) {
        return;
    }
    pw_buffer* newest = nullptr;
    while (pw_buffer* next = pw_stream_dequeue_buffer(stream_)) {
        if (newest != nullptr) {
            pw_stream_queue_buffer(stream_, newest);
        }
        newest = next;
    }
    if (newest == nullptr) {
        return;
    }
    // Written out or copied within this cycle: once another program reads the same camera, the
    // buffer is ours only until the cycle ends.
    std::shared_ptr<PooledFrame> frame;
    std::shared_ptr<const CapturedFrame> written;
    if (frameQueue_ != nullptr && newest->buffer != nullptr) {
        written = writeOut(*newest->buffer);
        if (!written) {
            frame = capture(*newest->buffer);
        }
    }
    pw_stream_queue_buffer(stream_, newest);
    if (written && writtenHandler_) {
        // Handed over within the cycle; a copy of an older frame still waiting for the frame
        // queue would only replace it, so it goes.
        dropWaitingFrame();
        writtenHandler_(std::move(written));
        return;
    }
    if (!frame && !written) {
        return;
    }
    bool post = false;
    {
        std::lock_guard lock(consumer_->mutex);
        std::swap(consumer_->waiting, frame);
        std::swap(consumer_->waitingWritten, written);
        post = !std::exchange(consumer_->pending, true);
    }
    if (post) {
        frameQueue_->async(consumer_->job);
    }
    // frame and written now hold the ones this replaced, let go of here, outside the lock.
}

std::shared_ptr<const CapturedFrame> PipeWireCaptureSession::writeOut(const spa_buffer& buffer) {
    if (!writer_ || !format_ || format_->mjpeg || buffer.n_datas != 1) {
        return nullptr;
    }
    const spa_data& data = buffer.datas[0];
    if (data.data == nullptr || data.chunk == nullptr ||
        (data.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) != 0) {
        return nullptr;
    }
    const std::size_t offset = data.chunk->offset;
    const std::size_t size = data.chunk->size;
    if (offset > data.maxsize || size > data.maxsize - offset || size == 0) {
        return nullptr;
    }
    CameraFrameBytes bytes;
    bytes.data = static_cast<const std::uint8_t*>(data.data) + offset;
    bytes.size = size;
    bytes.sizes[0] = size;
    bytes.strides[0] = data.chunk->stride;
    // A view into the camera's buffer, read only during the writer's call.
    const std::optional<ImageView> view = loopConverter_.convert(*format_, bytes);
    return view ? writer_(*view) : nullptr;
}

void PipeWireCaptureSession::onCameraRemoved(std::uint32_t nodeId, const std::string& name) {
    if (stream_ != nullptr && nodeId == targetNodeId_) {
        fail("Camera " + name + " was disconnected");
    }
}

void PipeWireCaptureSession::dropWaitingFrame() {
    // Let go of after the lock.
    std::shared_ptr<PooledFrame> dropped;
    std::shared_ptr<const CapturedFrame> droppedWritten;
    std::lock_guard lock(consumer_->mutex);
    dropped = std::move(consumer_->waiting);
    droppedWritten = std::move(consumer_->waitingWritten);
}

}  // namespace velmora::platform
