#pragma once

// A video source node on a frame clock of its own and a consumer stream of our own on it, for
// tests that read a node from another part of the graph.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wpedantic"
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#pragma GCC diagnostic pop

#include "platform/SerialQueue.h"
#include "platform/StrictTimer.h"
#include "platform/pipewire/PipeWireConnection.h"
#include "platform/pipewire/VideoSourceNode.h"

namespace velmora::test {

// A consumer stream of our own on the node named target that takes only the given format at the
// given size, recording the pts of every buffer's header meta and the first byte of its picture
// (the blue of a BGRA one, the first luma sample of a YUV one). It keeps its stream open whatever
// the graph does with it, as a client that does not give up on a refusal does.
class MetaReader {
public:
    struct Received {
        std::int64_t pts;
        int blue;
    };

    MetaReader(const std::string& target, spa_video_format format, int width, int height)
        : format_(format) {
        std::string error;
        connection_ = platform::PipeWireConnection::open("velmora-tests-meta-reader", &error);
        if (!connection_) {
            return;
        }
        events_.version = PW_VERSION_STREAM_EVENTS;
        events_.param_changed = [](void* data, std::uint32_t id, const spa_pod* param) {
            static_cast<MetaReader*>(data)->onParamChanged(id, param);
        };
        events_.process = [](void* data) { static_cast<MetaReader*>(data)->onProcess(); };
        platform::PipeWireConnection::Lock lock(*connection_);
        pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                                 "Capture", PW_KEY_MEDIA_ROLE, "Camera",
                                                 PW_KEY_TARGET_OBJECT, target.c_str(), nullptr);
        stream_ = pw_stream_new(connection_->core(), "velmora-tests-meta-reader", props);
        if (stream_ == nullptr) {
            return;
        }
        pw_stream_add_listener(stream_, &listener_, &events_, this);
        std::uint8_t buffer[512];
        spa_pod_builder builder{};
        spa_pod_builder_init(&builder, buffer, sizeof(buffer));
        const spa_rectangle size{std::uint32_t(width), std::uint32_t(height)};
        const spa_fraction rate{30, 1};
        const spa_pod* params[1] = {static_cast<spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
            SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
            SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format, SPA_POD_Id(format),
            SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate,
            SPA_POD_Fraction(&rate)))};
        connected_ = pw_stream_connect(stream_, PW_DIRECTION_INPUT, PW_ID_ANY,
                                       static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT |
                                                                    PW_STREAM_FLAG_MAP_BUFFERS),
                                       params, 1) >= 0;
    }

    ~MetaReader() {
        if (connection_ && stream_ != nullptr) {
            platform::PipeWireConnection::Lock lock(*connection_);
            spa_hook_remove(&listener_);
            pw_stream_destroy(stream_);
        }
    }

    MetaReader(const MetaReader&) = delete;
    MetaReader& operator=(const MetaReader&) = delete;

    [[nodiscard]] bool connected() const { return connected_; }

    [[nodiscard]] std::vector<Received> received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }
    [[nodiscard]] std::size_t count() const {
        std::lock_guard lock(mutex_);
        return received_.size();
    }

    // Buffers that came without a header meta.
    [[nodiscard]] int withoutHeader() const { return withoutHeader_.load(); }
    // Buffers that came without a picture.
    [[nodiscard]] int empty() const { return empty_.load(); }

private:
    void onParamChanged(std::uint32_t id, const spa_pod* param) {
        if (id != SPA_PARAM_Format || param == nullptr) {
            return;
        }
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0 || info.format != format_) {
            // Handed a format it never asked for, it stops reading, as a GStreamer pipeline
            // whose caps failed to negotiate does, and keeps its stream.
            stalled_ = true;
        }
        std::uint8_t buffer[256];
        spa_pod_builder builder{};
        spa_pod_builder_init(&builder, buffer, sizeof(buffer));
        const spa_pod* params[1] = {static_cast<spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
            SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size,
            SPA_POD_Int(int(sizeof(spa_meta_header)))))};
        pw_stream_update_params(stream_, params, 1);
    }

    void onProcess() {
        if (stalled_) {
            return;
        }
        pw_buffer* buffer = pw_stream_dequeue_buffer(stream_);
        if (buffer == nullptr) {
            return;
        }
        spa_buffer* spa = buffer->buffer;
        const auto* header = static_cast<const spa_meta_header*>(
            spa_buffer_find_meta_data(spa, SPA_META_Header, sizeof(spa_meta_header)));
        const auto* pixels = static_cast<const std::uint8_t*>(spa->datas[0].data);
        if (spa->datas[0].chunk->size == 0) {
            ++empty_;
        }
        if (header == nullptr) {
            ++withoutHeader_;
        } else if (pixels != nullptr && spa->datas[0].chunk->size > 0) {
            std::lock_guard lock(mutex_);
            received_.push_back({header->pts, pixels[0]});
        }
        pw_stream_queue_buffer(stream_, buffer);
    }

    std::unique_ptr<platform::PipeWireConnection> connection_;
    pw_stream* stream_ = nullptr;
    spa_hook listener_{};
    pw_stream_events events_{};
    const spa_video_format format_;
    bool connected_ = false;
    mutable std::mutex mutex_;  // guards received_
    std::vector<Received> received_;
    std::atomic<int> withoutHeader_{0};
    std::atomic<int> empty_{0};
    std::atomic<bool> stalled_{false};  // the loop thread writes, the data thread reads
};

// The node on a 30 fps frame clock of its own, calling send with the node and the frame's number
// on every tick while a client streams.
class TimedSource {
public:
    using Send = std::function<void(platform::VideoSourceNode&, int n)>;

    TimedSource(const platform::VideoSourceNode::Config& config, Send send)
        : send_(std::move(send)),
          timer_(clock_, std::chrono::nanoseconds(1'000'000'000 / 30), [this] { tick(); }) {
        clock_.sync([&] {
            node_ = platform::VideoSourceNode::publish(
                config, clock_,
                [this](bool streaming) {
                    if (streaming && !stopping_) {
                        timer_.start();
                    } else {
                        timer_.stop();
                    }
                },
                &error_);
        });
    }

    ~TimedSource() {
        clock_.sync([&] {
            stopping_ = true;
            timer_.stop();
        });
        node_.reset();
    }

    TimedSource(const TimedSource&) = delete;
    TimedSource& operator=(const TimedSource&) = delete;

    [[nodiscard]] bool published() const { return node_ != nullptr; }
    [[nodiscard]] const std::string& error() const { return error_; }

private:
    void tick() { send_(*node_, next_++); }

    Send send_;
    platform::SerialQueue clock_{"meta-frame-clock"};
    platform::StrictTimer timer_;
    std::unique_ptr<platform::VideoSourceNode> node_;  // set on the clock's queue before any tick
    std::string error_;
    bool stopping_ = false;  // the clock's queue
    int next_ = 0;           // the clock's queue
};

}  // namespace velmora::test
