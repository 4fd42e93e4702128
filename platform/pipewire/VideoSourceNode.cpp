#include "platform/pipewire/VideoSourceNode.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wpedantic"
#include <pipewire/pipewire.h>
#include <spa/pod/builder.h>
#pragma GCC diagnostic pop

#include "platform/CameraSystem.h"
#include "platform/FrameMemory.h"
#include "platform/SerialQueue.h"
#include "platform/media/OutputPixels.h"
#include "platform/pipewire/LinkFormatGuard.h"
#include "platform/pipewire/PipeWireConnection.h"
#include "platform/pipewire/VideoSourceBuffers.h"
#include "platform/pipewire/VideoSourceFormat.h"
#include "platform/pipewire/WrittenAheadFrame.h"

// The node's life on the loop thread: publishing it, the stream's states (streaming, lost) and
// the format its clients negotiate. The frames' way to the graph is in VideoSourceNodeFrames.cpp.

namespace velmora::platform {

namespace {

constexpr int kMaxDimension = 8192;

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
    if (config.formats.empty() || config.formats.size() > VideoSourceFormat::kMaxFormats) {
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
      buffers_(
          std::make_shared<VideoSourceBuffers>(config_.width, config_.height, config_.yuvMatrix)) {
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
        buffers_->close([this](const WrittenAheadFrame& frame) {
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
    const spa_pod* params[VideoSourceFormat::kMaxFormats] = {};
    std::uint32_t count = 0;
    for (const PixelFormat format : config_.formats) {
        params[count++] = VideoSourceFormat::enumFormat(builder, format, size, config_.yuvMatrix);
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
    // here is always the graph's doing: a broken connection ends in unconnected (also before
    // the stream got anywhere), a node the daemon destroyed in error.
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
    const std::optional<PixelFormat> format =
        VideoSourceFormat::negotiated(*param, config_.formats);
    if (!format) {
        return;
    }
    // Set before the buffers come; the data thread reads it only for them.
    negotiated_.store(*format, std::memory_order_release);
    if (config_.onFormat) {
        queue_.async([handler = handler_, onFormat = config_.onFormat, format = *format] {
            if (handler->alive.load(std::memory_order_acquire)) {
                onFormat(format);
            }
        });
    }
    {
        std::lock_guard guard(buffers_->mutex);
        buffers_->format = *format;
    }
    std::uint8_t buffer[512];
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, buffer, sizeof(buffer));
    std::array<const spa_pod*, 2> params =
        VideoSourceFormat::bufferParams(builder, *format, config_.width, config_.height);
    pw_stream_update_params(stream_, params.data(), std::uint32_t(params.size()));
}

}  // namespace velmora::platform
