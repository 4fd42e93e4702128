#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/PixelBuffer.h"
#include "platform/SerialQueue.h"
#include "platform/VirtualCameraHost.h"

namespace velmora::test {

// An in-process virtual-camera host. The test scripts whether adding a device fails, starts and
// stops the published device's stream as a client application would (the calls reach the stream
// client on the host's client queue, like the real host's), and reads the frames the device sent
// with their presentation times. Any thread; must outlive the devices it published.
class FakeVirtualCameraHost final : public platform::VirtualCameraHost {
public:
    struct SentFrame {
        int width = 0;
        int height = 0;
        std::uint32_t firstPixel = 0;  // B, G, R, A of the top-left pixel as a little-endian word
        std::int64_t presentationNanos = 0;
    };

    FakeVirtualCameraHost() = default;
    FakeVirtualCameraHost(const FakeVirtualCameraHost&) = delete;
    FakeVirtualCameraHost& operator=(const FakeVirtualCameraHost&) = delete;

    // Every later addDevice fails with error (none: succeeds again).
    void setAddFailure(std::optional<std::string> error) {
        std::lock_guard guard(mutex_);
        addFailure_ = std::move(error);
    }

    [[nodiscard]] std::unique_ptr<PublishedDevice> addDevice(const DeviceSpec& spec,
                                                             StreamClient& client,
                                                             std::string* error) override {
        std::lock_guard guard(mutex_);
        ++addCalls_;
        if (addFailure_) {
            if (error != nullptr) {
                *error = *addFailure_;
            }
            return nullptr;
        }
        published_ = Published{spec, &client, ++generation_};
        clientStarts_ = 0;
        return std::make_unique<Device>(*this, generation_);
    }

    // One client application starts (stops) reading the published device: the stream client's
    // startStream (stopStream) runs on the client queue and has returned when this returns. False
    // when no device is published.
    bool startStream() { return callClient(true); }
    bool stopStream() { return callClient(false); }

    // The graph goes away under the published device, as when PipeWire restarts: every client's
    // stream stops (one stopStream when any read it), then deviceLost(reason) reaches the stream
    // client; both on the client queue, returned when this returns. The device stays published
    // here until its owner destroys it, but sends nothing any more. False when none is published.
    bool loseDevice(const std::string& reason) {
        bool lost = false;
        clientQueue_.sync([&] {
            StreamClient* client = nullptr;
            bool wasStreaming = false;
            {
                std::lock_guard guard(mutex_);
                if (!published_ || published_->lost) {
                    return;
                }
                published_->lost = true;
                client = published_->client;
                wasStreaming = clientStarts_ > 0;
                clientStarts_ = 0;
            }
            lost = true;
            if (wasStreaming) {
                client->stopStream();
            }
            client->deviceLost(reason);
        });
        return lost;
    }

    [[nodiscard]] std::optional<DeviceSpec> publishedSpec() const {
        std::lock_guard guard(mutex_);
        if (!published_) {
            return std::nullopt;
        }
        return published_->spec;
    }
    [[nodiscard]] int addCalls() const {
        std::lock_guard guard(mutex_);
        return addCalls_;
    }
    [[nodiscard]] int withdrawals() const {
        std::lock_guard guard(mutex_);
        return withdrawals_;
    }
    // Frames the published devices sent, in order, also those sent while no client read them
    // (send() then returned false).
    [[nodiscard]] std::vector<SentFrame> sentFrames() const {
        std::lock_guard guard(mutex_);
        return sent_;
    }

private:
    struct Published {
        DeviceSpec spec;
        StreamClient* client;
        std::uint64_t generation;
        bool lost = false;
    };

    class Device final : public PublishedDevice {
    public:
        Device(FakeVirtualCameraHost& host, std::uint64_t generation)
            : host_(host), generation_(generation) {}
        ~Device() override {
            {
                std::lock_guard guard(host_.mutex_);
                if (host_.published_ && host_.published_->generation == generation_) {
                    host_.published_.reset();
                }
                ++host_.withdrawals_;
            }
            // Like the real host: a client call already running finishes before the device is
            // gone, and none starts after.
            if (!host_.clientQueue_.isCurrent()) {
                host_.clientQueue_.sync([] {});
            }
        }

        // BGRA frames only: other pictures are refused, so the sender converts them itself.
        bool send(platform::Picture picture, std::int64_t presentationNanos) override {
            const std::shared_ptr<const platform::PixelBuffer>& shared = picture.frame();
            if (!shared) {
                return false;
            }
            std::lock_guard guard(host_.mutex_);
            if (!host_.published_ || host_.published_->generation != generation_ ||
                host_.published_->lost) {
                return false;
            }
            const platform::PixelBuffer& frame = *shared;
            SentFrame sent{frame.width(), frame.height(), 0, presentationNanos};
            if (frame.data() != nullptr) {
                const std::uint8_t* p = frame.data();
                sent.firstPixel = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                                  std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
            }
            host_.sent_.push_back(sent);
            return host_.clientStarts_ > 0;
        }

    private:
        FakeVirtualCameraHost& host_;
        const std::uint64_t generation_;
    };

    bool callClient(bool start) {
        bool called = false;
        clientQueue_.sync([&] {
            StreamClient* client = nullptr;
            {
                std::lock_guard guard(mutex_);
                if (!published_ || published_->lost) {
                    return;
                }
                client = published_->client;
                clientStarts_ += start ? 1 : -1;
            }
            called = true;
            if (start) {
                client->startStream();
            } else {
                client->stopStream();
            }
        });
        return called;
    }

    mutable std::mutex mutex_;  // guards the fields below
    std::optional<std::string> addFailure_;
    std::optional<Published> published_;
    std::uint64_t generation_ = 0;
    int addCalls_ = 0;
    int withdrawals_ = 0;
    int clientStarts_ = 0;  // starts minus stops of the published device's clients
    std::vector<SentFrame> sent_;

    platform::SerialQueue clientQueue_{"fake.camera.client"};  // last: the client calls run here
};

}  // namespace velmora::test
