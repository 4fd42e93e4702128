#include "platform/pipewire/PipeWireCaptureSession.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wpedantic"
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#pragma GCC diagnostic pop

#include "platform/SerialQueue.h"
#include "platform/pipewire/PipeWireCameraRegistry.h"
#include "platform/pipewire/PipeWireConnection.h"
#include "platform/pipewire/TripleBuffer.h"

namespace velmora::platform {

namespace {

struct RawFormat {
    spa_video_format spa;
    AVPixelFormat av;
};

// The raw formats asked for, in order of preference.
constexpr RawFormat kRawFormats[] = {
    {SPA_VIDEO_FORMAT_BGRx, AV_PIX_FMT_BGR0},    {SPA_VIDEO_FORMAT_BGRA, AV_PIX_FMT_BGRA},
    {SPA_VIDEO_FORMAT_RGBx, AV_PIX_FMT_RGB0},    {SPA_VIDEO_FORMAT_RGBA, AV_PIX_FMT_RGBA},
    {SPA_VIDEO_FORMAT_RGB, AV_PIX_FMT_RGB24},    {SPA_VIDEO_FORMAT_BGR, AV_PIX_FMT_BGR24},
    {SPA_VIDEO_FORMAT_YUY2, AV_PIX_FMT_YUYV422}, {SPA_VIDEO_FORMAT_UYVY, AV_PIX_FMT_UYVY422},
    {SPA_VIDEO_FORMAT_NV12, AV_PIX_FMT_NV12},    {SPA_VIDEO_FORMAT_I420, AV_PIX_FMT_YUV420P},
};

constexpr spa_rectangle kPreferredSize{1280, 720};
constexpr spa_rectangle kMinSize{1, 1};
constexpr spa_rectangle kMaxSize{8192, 8192};
constexpr spa_fraction kPreferredRate{30, 1};
constexpr spa_fraction kMinRate{0, 1};
constexpr spa_fraction kMaxRate{1000, 1};

// Buffers larger than this are not copied (no camera sends them; a bogus maxsize must not make
// us allocate without bound).
constexpr std::size_t kMaxFrameBytes = std::size_t(256) << 20;

int avFormatFor(std::uint32_t spaFormat) {
    for (const auto& f : kRawFormats) {
        if (f.spa == spaFormat) {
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
    spa_pod_builder_id(b, kRawFormats[0].spa);  // the default
    for (const auto& f : kRawFormats) {
        spa_pod_builder_id(b, f.spa);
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

// Three frame slots for one negotiated format, sized for the largest buffer PipeWire gave.
struct PipeWireCaptureSession::SlotSet {
    struct Slot {
        std::vector<std::uint8_t> bytes;
        CameraFrameBytes frame;
    };

    SlotSet(const CameraFrameFormat& f, std::size_t capacityBytes)
        : format(f), capacity(capacityBytes) {
        for (auto& slot : frames.slots()) {
            // Zeroed padding after the largest frame: libavcodec reads past an MJPEG frame's end.
            slot.bytes.assign(capacity + CameraFrameConverter::kInputPadding, 0);
            slot.frame.data = slot.bytes.data();
        }
    }

    // Copies the buffer's pixels into the writer's slot; false (nothing published) when the
    // buffer is unmapped, flagged corrupt, inconsistent or too large.
    bool copy(const spa_buffer& buffer) {
        Slot& slot = frames.back();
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
            std::memcpy(slot.bytes.data() + used,
                        static_cast<const std::uint8_t*>(data.data) + offset, size);
            slot.frame.offsets[i] = used;
            slot.frame.sizes[i] = size;
            slot.frame.strides[i] = data.chunk->stride;
            used += size;
        }
        if (used == 0) {
            return false;
        }
        std::memset(slot.bytes.data() + used, 0, CameraFrameConverter::kInputPadding);
        slot.frame.size = used;
        slot.frame.planeCount = int(planes);
        frames.publish();
        return true;
    }

    const CameraFrameFormat format;
    const std::size_t capacity;
    TripleBuffer<Slot> frames;  // writer: the loop thread; reader: the frame queue
};

struct PipeWireCaptureSession::LentFrame final : CapturedFrame {
    LentFrame(std::shared_ptr<Lender> owner, pw_buffer* lentBuffer, const ImageView& picture,
              const std::uint8_t* bytes, std::size_t byteCount)
        : lender(std::move(owner)),
          buffer(lentBuffer),
          view(picture),
          base(bytes),
          size(byteCount) {}
    ~LentFrame() override;

    [[nodiscard]] int width() const override { return view.width; }
    [[nodiscard]] int height() const override { return view.height; }
    void read(const std::function<void(const ImageView&)>& reader) const override {
        std::shared_lock lock(guard);
        reader(view);
    }

    // The stream lets go of the buffer: the picture moves into memory of its own. Loop lock and
    // the lender's mutex held.
    void copyOut() {
        std::unique_lock lock(guard);
        copy.assign(base, base + size);
        for (const std::uint8_t*& plane : view.planes) {
            if (plane != nullptr) {
                plane = copy.data() + (plane - base);
            }
        }
        base = copy.data();
        buffer = nullptr;
    }

    const std::shared_ptr<Lender> lender;
    pw_buffer* buffer;  // the lender's mutex; null once copied out
    mutable std::shared_mutex guard;
    ImageView view;                  // guard
    const std::uint8_t* base;        // guard: the bytes the view points into
    std::size_t size;                // guard
    std::vector<std::uint8_t> copy;  // guard
};

// The buffers of one camera stream that are lent out instead of copied: the newest one waiting
// for the frame queue, and those holders still read. A buffer goes back to the stream when its
// last holder lets go; when the stream ends or drops a buffer first, the lent picture is copied
// out. Lock order: the loop lock, then mutex, then a frame's guard.
struct PipeWireCaptureSession::Lender : std::enable_shared_from_this<Lender> {
    Lender(std::shared_ptr<PipeWireCameraRegistry> owner, pw_stream* lendingStream)
        : registry(std::move(owner)), stream(lendingStream) {}

    // Loop thread, loop lock held: buffer is the newest; the one waiting before goes back.
    void offer(pw_buffer* buffer, const ImageView& view, const std::uint8_t* base,
               std::size_t size) {
        std::lock_guard lock(mutex);
        if (pending.buffer != nullptr && stream != nullptr) {
            pw_stream_queue_buffer(stream, pending.buffer);
        }
        pending = Pending{buffer, view, base, size};
    }

    // Frame queue: the waiting buffer as a lent frame, or null.
    std::shared_ptr<const CapturedFrame> take() {
        std::lock_guard lock(mutex);
        if (pending.buffer == nullptr) {
            return nullptr;
        }
        auto frame = std::make_shared<LentFrame>(shared_from_this(), pending.buffer, pending.view,
                                                 pending.base, pending.size);
        pending = Pending{};
        out.push_back(frame.get());
        return frame;
    }

    [[nodiscard]] bool hasPending() {
        std::lock_guard lock(mutex);
        return pending.buffer != nullptr;
    }

    // Loop lock held: the stream drops buffer (or, with null, every buffer as it ends). A
    // waiting one is forgotten and a lent one copied out.
    void release(const pw_buffer* buffer) {
        std::lock_guard lock(mutex);
        if (pending.buffer != nullptr && (buffer == nullptr || pending.buffer == buffer)) {
            pending = Pending{};
        }
        for (LentFrame* frame : out) {
            if (frame->buffer != nullptr && (buffer == nullptr || frame->buffer == buffer)) {
                frame->copyOut();
            }
        }
        if (buffer == nullptr) {
            stream = nullptr;
        }
    }

    // The last holder let go of frame: its buffer goes back to the stream.
    void giveBack(LentFrame* frame) {
        PipeWireConnection::Lock loopLock(registry->connection());
        std::lock_guard lock(mutex);
        out.erase(std::remove(out.begin(), out.end(), frame), out.end());
        if (frame->buffer != nullptr && stream != nullptr) {
            pw_stream_queue_buffer(stream, frame->buffer);
        }
    }

    struct Pending {
        pw_buffer* buffer = nullptr;
        ImageView view;
        const std::uint8_t* base = nullptr;
        std::size_t size = 0;
    };

    const std::shared_ptr<PipeWireCameraRegistry> registry;  // keeps the connection
    std::mutex mutex;                                        // guards the rest
    pw_stream* stream;  // null once the stream is gone: nothing is given back then
    Pending pending;
    std::vector<LentFrame*> out;
};

PipeWireCaptureSession::LentFrame::~LentFrame() {
    lender->giveBack(this);
}

// The frame-queue side. Shared with the posted work, which holds it weakly.
struct PipeWireCaptureSession::Consumer {
    // Takes the newest frame, converts it and hands it to the handler. One job is queued or
    // running at a time (pending), so the slots have a single reader even when the frame queue
    // changes.
    void run() {
        std::shared_ptr<SlotSet> current;
        std::shared_ptr<const FrameHandler> frameHandler;
        std::shared_ptr<Lender> currentLender;
        std::shared_ptr<const LentFrameHandler> lentHandler;
        {
            std::lock_guard lock(mutex);
            current = slots;
            frameHandler = handler;
            currentLender = lender;
            lentHandler = lent;
        }
        if (currentLender && lentHandler && *lentHandler) {
            // Taken even when it goes unused, so that it goes back to the camera.
            if (auto frame = currentLender->take();
                frame && alive.load(std::memory_order_acquire)) {
                (*lentHandler)(std::move(frame));
            }
        }
        if (current && frameHandler && *frameHandler) {
            if (auto* slot = current->frames.takeNewest()) {
                const auto view = converter.convert(current->format, slot->frame);
                if (view && alive.load(std::memory_order_acquire)) {
                    (*frameHandler)(*view);
                }
            }
        }
        pending.store(false, std::memory_order_release);
        // Pairs with the fence in onProcess(): either that side sees pending cleared and posts,
        // or this side sees its frame below.
        std::atomic_thread_fence(std::memory_order_seq_cst);

        // A frame that arrived while this ran saw pending set and posted nothing.
        SerialQueue* target = nullptr;
        {
            std::lock_guard lock(mutex);
            current = slots;
            currentLender = lender;
            target = queue;
        }
        const bool waiting = (current && current->frames.hasNewest()) ||
                             (currentLender && currentLender->hasPending());
        if (alive.load(std::memory_order_acquire) && waiting && target != nullptr &&
            !pending.exchange(true, std::memory_order_acq_rel)) {
            target->async(job);
        }
    }

    std::mutex mutex;  // guards queue, handler, errors and slots
    SerialQueue* queue = nullptr;
    std::shared_ptr<const FrameHandler> handler;
    std::shared_ptr<const ErrorHandler> errors;
    std::shared_ptr<SlotSet> slots;
    std::shared_ptr<Lender> lender;
    std::shared_ptr<const LentFrameHandler> lent;

    std::atomic<bool> lends{false};    // a lent-frame handler is set
    std::atomic<bool> pending{false};  // the job is queued or running
    std::atomic<bool> alive{true};     // cleared when the session goes
    std::shared_ptr<WorkItem> job;     // made once and posted again and again
    CameraFrameConverter converter;    // frame queue only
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
    events.remove_buffer = [](void* data, pw_buffer* buffer) {
        static_cast<PipeWireCaptureSession*>(data)->onRemoveBuffer(buffer);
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
    connectStream();
}

void PipeWireCaptureSession::stopRunning() {
    if (!registry_) {
        return;
    }
    PipeWireConnection::Lock lock(registry_->connection());
    running_ = false;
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
        frameQueue_ = &queue;
    }
}

void PipeWireCaptureSession::setLentFrameHandler(LentFrameHandler handler) {
    std::lock_guard guard(consumer_->mutex);
    const bool lends = static_cast<bool>(handler);
    consumer_->lent = std::make_shared<const LentFrameHandler>(std::move(handler));
    consumer_->lends.store(lends, std::memory_order_release);
}

void PipeWireCaptureSession::setErrorHandler(ErrorHandler handler) {
    std::lock_guard guard(consumer_->mutex);
    consumer_->errors = std::make_shared<const ErrorHandler>(std::move(handler));
}

std::optional<CameraFrameFormat> PipeWireCaptureSession::negotiatedFormat() const {
    if (!registry_) {
        return std::nullopt;
    }
    PipeWireConnection::Lock lock(registry_->connection());
    return format_;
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
    stream_ = pw_stream_new(registry_->connection().core(), "Velmora camera capture", props);
    if (stream_ == nullptr) {
        running_ = false;
        return;
    }
    pw_stream_add_listener(stream_, &hooks_->listener, &hooks_->events, this);
    lender_ = std::make_shared<Lender>(registry_, stream_);
    publishLender(lender_);

    std::uint8_t buffer[2048];
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, buffer, sizeof(buffer));
    const spa_pod* params[2] = {rawFormatParam(&builder), mjpegFormatParam(&builder)};
    targetNodeId_ = node->id;
    // Never moved to another camera when this one goes: the session reports the loss instead.
    const auto flags = static_cast<pw_stream_flags>(
        PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_DONT_RECONNECT);
    if (pw_stream_connect(stream_, PW_DIRECTION_INPUT, PW_ID_ANY, flags, params, 2) < 0) {
        destroyStream();
        running_ = false;
    }
}

void PipeWireCaptureSession::destroyStream() {
    if (lender_) {
        // Pictures still held are copied out before their buffers go with the stream.
        lender_->release(nullptr);
        lender_.reset();
        publishLender(nullptr);
    }
    if (stream_ != nullptr) {
        spa_hook_remove(&hooks_->listener);
        pw_stream_destroy(stream_);
        stream_ = nullptr;
    }
    targetNodeId_ = 0;
    format_.reset();
    slots_.reset();
    slotCapacity_ = 0;
    publishSlots(nullptr);
}

void PipeWireCaptureSession::fail(const std::string& message) {
    if (!running_) {
        return;
    }
    // The stream stays until the next control call: it may be the one calling us now.
    running_ = false;
    if (frameQueue_ != nullptr) {
        frameQueue_->async([weak = std::weak_ptr<Consumer>(consumer_), message] {
            auto consumer = weak.lock();
            if (!consumer || !consumer->alive.load(std::memory_order_acquire)) {
                return;
            }
            std::shared_ptr<const ErrorHandler> handler;
            {
                std::lock_guard lock(consumer->mutex);
                handler = consumer->errors;
            }
            if (handler && *handler) {
                (*handler)(message);
            }
        });
    }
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
    slots_.reset();
    slotCapacity_ = 0;
    publishSlots(nullptr);
    format_ = parseFormat(param);
    if (!format_) {
        return;
    }
    std::uint8_t buffer[256];
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, buffer, sizeof(buffer));
    // Plain memory only: DMA buffers cannot be read by the processor without mapping tricks.
    const spa_pod* params[1] = {static_cast<spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))))};
    pw_stream_update_params(stream_, params, 1);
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
    // Raw frames that are lent need no slots (they are made in the process callback should a
    // frame that cannot be lent turn up). Otherwise slots are made here, outside the process
    // callback, big enough for every buffer.
    if (lends()) {
        slotCapacity_ = std::max(slotCapacity_, total);
        return;
    }
    if (!slots_ || slots_->capacity < total) {
        slots_ = std::make_shared<SlotSet>(*format_, total);
        publishSlots(slots_);
    }
}

void PipeWireCaptureSession::onRemoveBuffer(pw_buffer* buffer) {
    if (lender_) {
        lender_->release(buffer);
    }
}

bool PipeWireCaptureSession::lends() const {
    return format_ && !format_->mjpeg && consumer_->lends.load(std::memory_order_acquire);
}

bool PipeWireCaptureSession::lend(pw_buffer* buffer) {
    if (!lender_ || !lends() || buffer->buffer == nullptr || buffer->buffer->n_datas != 1) {
        return false;
    }
    const spa_data& data = buffer->buffer->datas[0];
    if (data.data == nullptr || data.chunk == nullptr ||
        (data.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) != 0 || data.chunk->stride < 0) {
        return false;
    }
    const std::size_t offset = data.chunk->offset;
    const std::size_t size = data.chunk->size;
    if (offset > data.maxsize || size > data.maxsize - offset || size == 0) {
        return false;
    }
    CameraFrameBytes bytes;
    bytes.data = static_cast<const std::uint8_t*>(data.data) + offset;
    bytes.size = size;
    bytes.sizes[0] = size;
    bytes.strides[0] = data.chunk->stride;
    // Raw frames only: the view points into the buffer, nothing is read yet.
    const std::optional<ImageView> view = loopConverter_.convert(*format_, bytes);
    if (!view) {
        return false;
    }
    lender_->offer(buffer, *view, bytes.data, size);
    return true;
}

void PipeWireCaptureSession::onProcess() {
    pw_buffer* newest = nullptr;
    while (pw_buffer* next = pw_stream_dequeue_buffer(stream_)) {
        if (newest != nullptr) {
            pw_stream_queue_buffer(stream_, newest);
        }
        newest = next;
    }
    if (newest == nullptr || frameQueue_ == nullptr) {
        if (newest != nullptr) {
            pw_stream_queue_buffer(stream_, newest);
        }
        return;
    }
    // A lent buffer stays out of the stream until its last holder lets go of it.
    bool delivered = lend(newest);
    if (!delivered) {
        if (!slots_ && slotCapacity_ > 0 && format_) {
            slots_ = std::make_shared<SlotSet>(*format_, slotCapacity_);
            publishSlots(slots_);
        }
        delivered = slots_ && newest->buffer != nullptr && slots_->copy(*newest->buffer);
        pw_stream_queue_buffer(stream_, newest);
    }
    std::atomic_thread_fence(std::memory_order_seq_cst);  // see Consumer::run()
    if (delivered && !consumer_->pending.exchange(true, std::memory_order_acq_rel)) {
        frameQueue_->async(consumer_->job);
    }
}

void PipeWireCaptureSession::onCameraRemoved(std::uint32_t nodeId, const std::string& name) {
    if (stream_ != nullptr && nodeId == targetNodeId_) {
        fail("Camera " + name + " was disconnected");
    }
}

void PipeWireCaptureSession::publishLender(std::shared_ptr<Lender> lender) {
    std::lock_guard lock(consumer_->mutex);
    consumer_->lender = std::move(lender);
}

void PipeWireCaptureSession::publishSlots(std::shared_ptr<SlotSet> slots) {
    std::lock_guard lock(consumer_->mutex);
    consumer_->slots = std::move(slots);
}

}  // namespace velmora::platform
