/*
 * Runs a capture session as one pw_stream input on the registry's connection. Control calls come
 * from the owner's queue and hold the connection's loop lock. The stream callbacks run on the loop
 * thread, except onProcess, which runs on the data thread and only try-locks processMutex_; so
 * every field it reads is written under both locks. Each picture either goes to the written-frame
 * handler within the cycle or replaces the consumer's single waiting frame, which is posted once
 * to the frame queue through consumer_->job. Errors and refusals reach the consumer through
 * tellConsumer. Two loop events, poolLow_ and refused_, move work out of the data thread and out
 * of stream callbacks onto the loop thread.
 */
#include "platform/pipewire/PipeWireCaptureSession.h"

#include <atomic>
#include <mutex>
#include <utility>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wpedantic"
#include <pipewire/pipewire.h>
#include <spa/pod/builder.h>
#pragma GCC diagnostic pop

#include "platform/SerialQueue.h"
#include "platform/pipewire/CaptureConsumer.h"
#include "platform/pipewire/CaptureFormatParams.h"
#include "platform/pipewire/CaptureFramePool.h"
#include "platform/pipewire/PipeWireCameraRegistry.h"
#include "platform/pipewire/PipeWireConnection.h"

namespace velmora::platform {

namespace {

// Buffers larger than this are not copied (no camera sends them; a bogus maxsize must not make
// us allocate without bound).
constexpr std::size_t kMaxFrameBytes = std::size_t(256) << 20;

}  // namespace

// Allocated apart from the session so the hook keeps a fixed address while PipeWire holds it; one
// hook serves each stream in turn and is removed in destroyStream before that stream is destroyed.
struct PipeWireCaptureSession::StreamHooks {
    spa_hook listener{};
    pw_stream_events events{};
};

// Delegates with an empty source, so followCurrentRegistry never switches away; registry may be
// null, which leaves the session unattached for good.
PipeWireCaptureSession::PipeWireCaptureSession(std::shared_ptr<PipeWireCameraRegistry> registry)
    : PipeWireCaptureSession(RegistrySource()) {
    attach(std::move(registry));
}

PipeWireCaptureSession::PipeWireCaptureSession(RegistrySource source)
    : source_(std::move(source)),
      consumer_(std::make_shared<CaptureConsumer>()),
      hooks_(std::make_unique<StreamHooks>()) {
    // The job holds the consumer only weakly, so a post still queued after the session is gone
    // does nothing.
    consumer_->job = std::make_shared<WorkItem>([weak = std::weak_ptr<CaptureConsumer>(consumer_)] {
        if (auto consumer = weak.lock()) {
            consumer->run();
        }
    });
    auto& events = hooks_->events;
    events.version = PW_VERSION_STREAM_EVENTS;
    // Every trampoline casts the data pointer given to pw_stream_add_listener, which is this, back
    // to the session.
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
    // The source is asked once here and may give null, which leaves the session unattached until
    // followCurrentRegistry finds a registry.
    if (source_) {
        attach(source_());
    }
}

// Listens for removals only; cameras added later are found by lookup in setInput and
// connectStream. The token is reset first so a null registry keeps no stale one.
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
        // A frame queue set before any registry existed is held only by the consumer; it is read
        // under the consumer mutex, which is released before the loop lock is taken.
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

// Switches only with a source and a registry that is null or disconnected, and keeps input_ and
// running_. For example, after a daemon restart the old registry reports disconnected; the source
// gives the new one, and the next setInput or startRunning reconnects the stream there.
void PipeWireCaptureSession::followCurrentRegistry() {
    if (!source_ || (registry_ && registry_->isConnected())) {
        return;
    }
    auto current = source_();
    // No registry yet, or the source still gives the broken one: the session stays where it is.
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
    // Cleared first so that any error, refusal or frame job already posted finds the consumer dead
    // and does nothing.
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
        // An empty task on the frame queue returns only after the task running there ends. It is
        // skipped when the destructor itself runs on that queue.
        queue->sync([] {});
    }
}

// The error text is set only on failure. The session stores the registry's own device record, not
// the caller's.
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
    // While running, the stream is rebuilt at once for the new camera; otherwise the camera is
    // only remembered for startRunning.
    if (running_) {
        connectStream();
    }
    return true;
}

// running_ stays as it is, so a later setInput reconnects the stream if the session is still
// running.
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
    // A second start while running does nothing. connectStream may set running_ back to false
    // (camera gone, stream not made), and isRunning then reports that.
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

// The consumer's copy serves the frame queue side; frameQueue_ is the data thread's copy. It is
// updated under both locks, like every process field, and only once a registry exists; attach
// takes it up later otherwise.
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
    // Without a registry there is no data thread yet, so processMutex_ alone is taken.
    std::optional<PipeWireConnection::Lock> lock;
    if (registry_) {
        lock.emplace(registry_->connection());
    }
    std::lock_guard process(processMutex_);
    // The old value ends up in value, a parameter, which is destroyed only after both locks are
    // released.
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

// Destroys the current stream first, so it serves both to start and to reconnect. The camera is
// looked up again for its current serial and node id.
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
    // Both events are made per stream on the connection's loop and destroyed with the stream in
    // destroyStream.
    refused_ = pw_loop_add_event(
        loop,
        [](void* data, std::uint64_t /*count*/) {
            static_cast<PipeWireCaptureSession*>(data)->onRefused();
        },
        this);
    // negotiatedFormat reports nothing until the new stream negotiates.
    agreed_.reset();
    {
        // Published before the listener is added, so the first process callback finds the stream
        // and the pool-low event.
        std::lock_guard process(processMutex_);
        stream_ = stream;
        loop_ = loop;
        poolLow_ = poolLow;
    }
    pw_stream_add_listener(stream_, &hooks_->listener, &hooks_->events, this);

    // Holds both format pods; params point into it, so it stays in scope through
    // pw_stream_connect.
    std::uint8_t buffer[2048];
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, buffer, sizeof(buffer));
    const spa_pod* params[2] = {CaptureFormatParams::rawFormats(builder),
                                CaptureFormatParams::mjpeg(builder)};
    // onCameraRemoved matches the registry's removal against this id.
    targetNodeId_ = node->id;
    // Never moved to another camera when this one goes: the session reports the loss instead.
    // Processed on the data thread, in the cycle that wakes it, rather than handed on to the loop
    // thread: one thread wake-up a frame fewer.
    const auto flags =
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                     PW_STREAM_FLAG_DONT_RECONNECT | PW_STREAM_FLAG_RT_PROCESS);
    // On failure the new stream and its events go again and the session stops, without an error
    // report.
    if (pw_stream_connect(stream_, PW_DIRECTION_INPUT, PW_ID_ANY, flags, params, 2) < 0) {
        destroyStream();
        running_ = false;
    }
}

// Also runs with no stream: the fields, events and waiting frame are cleared all the same.
void PipeWireCaptureSession::destroyStream() {
    if (stream_ != nullptr) {
        // Also takes the stream off the data thread: no process callback runs after this.
        spa_hook_remove(&hooks_->listener);
        pw_stream_destroy(stream_);
    }
    targetNodeId_ = 0;
    std::shared_ptr<CaptureFramePool> pool;  // let go of after the lock
    spa_source* poolLow = nullptr;
    {
        std::lock_guard process(processMutex_);
        stream_ = nullptr;
        format_.reset();
        // The pool is moved out under the lock and freed after it, so the data thread never waits
        // while it is freed.
        pool = std::move(pool_);
        // poolLow_ is cleared under processMutex_ before its source is destroyed, so the data
        // thread cannot signal a destroyed source.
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

// Reports only while running: the first failure clears running_, so any later failure of the same
// run is ignored and the error handler hears once.
void PipeWireCaptureSession::fail(const std::string& message) {
    if (!running_) {
        return;
    }
    // The stream stays until the next control call: it may be the one calling us now.
    running_ = false;
    tellConsumer([message](CaptureConsumer& consumer) {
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

void PipeWireCaptureSession::tellConsumer(std::function<void(CaptureConsumer&)> tell) {
    // Without a frame queue there is nowhere to deliver, so errors and refusals are dropped.
    if (frameQueue_ == nullptr) {
        return;
    }
    frameQueue_->async([weak = std::weak_ptr<CaptureConsumer>(consumer_), tell = std::move(tell)] {
        auto consumer = weak.lock();
        if (consumer && consumer->alive.load(std::memory_order_acquire)) {
            tell(*consumer);
        }
    });
}

// Other states, such as connecting, paused or streaming, change nothing.
void PipeWireCaptureSession::onStateChanged(int state, const char* error) {
    if (state == PW_STREAM_STATE_ERROR) {
        fail(std::string("Camera stream failed: ") + (error != nullptr ? error : "unknown"));
    } else if (state == PW_STREAM_STATE_UNCONNECTED) {
        fail("Camera stream was disconnected");
    }
}

// The pool is dropped because its frames were made for the old format; onAddBuffer makes one for
// the new buffers. An unparsable format clears format_ without signalling a refusal, so nothing is
// captured.
void PipeWireCaptureSession::onParamChanged(std::uint32_t id, const spa_pod* param) {
    if (id != SPA_PARAM_Format) {
        return;
    }
    agreed_ = CaptureFormatParams::parse(param);
    const bool accepted = agreed_ && accepts(*agreed_);
    std::shared_ptr<CaptureFramePool> pool;  // let go of after the lock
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
    // Sent only for an accepted format, so a refused camera is never asked for buffers.
    const spa_pod* params[1] = {CaptureFormatParams::buffers(builder)};
    pw_stream_update_params(stream_, params, 1);
}

// A side equal to kMaxPictureSide passes. For example 5120x2880 fails on width, logs one line, and
// stores "<uniqueID> 5120x2880"; another refusal with the same camera and size logs nothing more.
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
    // Sums maxsize over all planes: planes of 614400 and 307200 bytes give 921600.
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
        // Allocated before processMutex_ is taken, so the lock is held only for the swap. The old
        // pool is freed as pool leaves scope, after the lock.
        auto pool = std::make_shared<CaptureFramePool>(*format_, total);
        std::lock_guard process(processMutex_);
        std::swap(pool_, pool);
    }
}

void PipeWireCaptureSession::onRefused() {
    // The signal may be stale: the stream may be gone, or a later format may have been accepted.
    if (stream_ == nullptr || !agreed_ || format_) {
        return;
    }
    destroyStream();
    running_ = false;
    inputRefused_ = true;
    tellConsumer([](CaptureConsumer& consumer) {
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

// Runs on the loop thread, where growing the pool may allocate.
void PipeWireCaptureSession::onPoolLow() {
    if (pool_) {
        pool_->grow();
    }
}

std::shared_ptr<PooledCaptureFrame> PipeWireCaptureSession::capture(const spa_buffer& buffer) {
    // Null until onAddBuffer has made a pool for an accepted format.
    if (!pool_ || !format_) {
        return nullptr;
    }
    bool wantsMore = false;
    std::shared_ptr<PooledCaptureFrame> frame = pool_->take(&wantsMore);
    if (wantsMore && poolLow_ != nullptr) {
        // The loop thread makes the next one: memory is never allocated here.
        pw_loop_signal_event(loop_, poolLow_);
    }
    if (!frame || !frame->copy(buffer)) {
        return nullptr;
    }
    // A reused frame must not keep the view of its last picture.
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
    // With no stream the camera's buffers are left as they are.
    if (!process.owns_lock() || stream_ == nullptr) {
        return;
    }
    pw_buffer* newest = nullptr;
    // Returns every ready buffer but the newest: with A, B and C ready, A and B go back at once
    // and only C is used.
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
    std::shared_ptr<PooledCaptureFrame> frame;
    std::shared_ptr<const CapturedFrame> written;
    // Without a frame queue nothing would take the picture, so the buffer goes back unread. The
    // copy is made only when the writer gives nothing.
    if (frameQueue_ != nullptr && newest->buffer != nullptr) {
        written = writeOut(*newest->buffer);
        if (!written) {
            frame = capture(*newest->buffer);
        }
    }
    // Handed back before any handler runs: written and frame no longer point into it.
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
        // Replaces the waiting frame. The job is posted only if none is pending, so many cycles
        // while the consumer is busy post it once.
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
    // Only raw single-plane buffers go to the writer; MJPEG and multi-plane pictures are copied
    // instead.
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
    // Checks the chunk without overflow: with maxsize 1000 and offset 200, a size of 900 exceeds
    // the 800 left and gives null.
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
    // Only while a stream exists and it targets that node; fail itself does nothing if the session
    // is no longer running.
    if (stream_ != nullptr && nodeId == targetNodeId_) {
        fail("Camera " + name + " was disconnected");
    }
}

void PipeWireCaptureSession::dropWaitingFrame() {
    // Let go of after the lock.
    std::shared_ptr<PooledCaptureFrame> dropped;
    std::shared_ptr<const CapturedFrame> droppedWritten;
    std::lock_guard lock(consumer_->mutex);
    dropped = std::move(consumer_->waiting);
    droppedWritten = std::move(consumer_->waitingWritten);
}

}  // namespace velmora::platform
