#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/CameraSystem.h"
#include "platform/ImageView.h"
#include "platform/SerialQueue.h"

namespace velmora::test {

// The test's side of one capture session made by FakeCameraSystem: scripts how the session takes
// inputs, records the control calls, and delivers frames and runtime errors. It outlives the
// session it describes (after the session is destroyed it delivers nothing). Any thread.
class FakeCaptureSession {
public:
    enum class InputPolicy {
        Accept,        // setInput() takes the camera
        FailToCreate,  // setInput() returns false with the error; the old input stays
        FailToAdd,     // setInput() returns true but the session is left without input
    };

    void setInputPolicy(InputPolicy policy, std::string error = "device is busy") {
        std::lock_guard guard(mutex_);
        policy_ = policy;
        policyError_ = std::move(error);
    }

    // Unique IDs given to setInput(), refused ones included, in order.
    [[nodiscard]] std::vector<std::string> inputsSet() const {
        std::lock_guard guard(mutex_);
        return inputsSet_;
    }
    [[nodiscard]] std::optional<std::string> input() const {
        std::lock_guard guard(mutex_);
        return input_;
    }
    [[nodiscard]] int startCalls() const {
        std::lock_guard guard(mutex_);
        return startCalls_;
    }
    [[nodiscard]] int stopCalls() const {
        std::lock_guard guard(mutex_);
        return stopCalls_;
    }
    [[nodiscard]] bool running() const {
        std::lock_guard guard(mutex_);
        return running_;
    }
    [[nodiscard]] bool destroyed() const {
        std::lock_guard guard(mutex_);
        return destroyed_;
    }
    // How many threads made control calls (the session promises one queue, so 1 once used).
    [[nodiscard]] std::size_t controlThreads() const {
        std::lock_guard guard(mutex_);
        return controlThreads_.size();
    }

    // Delivers one frame and waits until it was handled. Like a real session, it delivers only
    // while running with an input (otherwise returns false), and with a captured-frame handler
    // and a frame writer set offers the frame to the writer first, on the calling thread (the
    // camera's); the picture written reaches the written-frame handler right there when one is
    // set, else the captured-frame handler on the frame queue. A frame not written goes to the
    // frame handler there.
    bool pushFrame(const platform::ImageView& frame) {
        platform::SerialQueue* queue = nullptr;
        platform::CaptureSession::FrameHandler handler;
        platform::CaptureSession::CapturedFrameHandler captured;
        platform::FrameWriter writer;
        platform::CaptureSession::CapturedFrameHandler writtenHandler;
        {
            std::lock_guard guard(mutex_);
            if (!running_ || !input_ || frameQueue_ == nullptr) {
                return false;
            }
            queue = frameQueue_;
            handler = frameHandler_;
            captured = capturedHandler_;
            writer = writer_;
            writtenHandler = writtenHandler_;
        }
        std::shared_ptr<const platform::CapturedFrame> written;
        if (captured && writer) {
            written = writer(frame);
        }
        if (written) {
            const std::uint8_t* pixels = nullptr;
            written->read([&pixels](const platform::ImageView& view) { pixels = view.planes[0]; });
            {
                std::lock_guard guard(mutex_);
                lastWrittenPixels_ = pixels;
            }
            if (writtenHandler) {
                writtenHandler(std::move(written));
                return true;
            }
            queue->sync([&] { captured(std::move(written)); });
            return true;
        }
        if (!handler) {
            return false;
        }
        queue->sync([&] { handler(frame); });
        return true;
    }

    // Where the picture the session's frame writer wrote last had its pixels; null when none.
    [[nodiscard]] const std::uint8_t* lastWrittenPixels() const {
        std::lock_guard guard(mutex_);
        return lastWrittenPixels_;
    }

    // Runs fn on the frame queue (where frames are delivered) and waits; false without a queue.
    bool runOnFrameQueue(const std::function<void()>& fn) {
        platform::SerialQueue* queue = nullptr;
        {
            std::lock_guard guard(mutex_);
            queue = frameQueue_;
        }
        if (queue == nullptr) {
            return false;
        }
        queue->sync(fn);
        return true;
    }

    // Refuses the camera's pictures as a real session refuses a camera too large for it: a session
    // running with an input stops, reports refusedInput() until it is started, stopped or given an
    // input again, and tells its refusal handler on the frame queue (and waits for it). False when
    // it was not running with an input.
    bool refuseCamera() {
        platform::SerialQueue* queue = nullptr;
        platform::CaptureSession::RefusalHandler handler;
        {
            std::lock_guard guard(mutex_);
            if (!running_ || !input_) {
                return false;
            }
            running_ = false;
            refused_ = true;
            queue = frameQueue_;
            handler = refusalHandler_;
        }
        if (queue != nullptr && handler) {
            queue->sync(handler);
        }
        return true;
    }

    // Calls the runtime-error handler on the calling thread; false when none is set.
    bool raiseError(const std::string& description) {
        platform::CaptureSession::ErrorHandler handler;
        {
            std::lock_guard guard(mutex_);
            handler = errorHandler_;
        }
        if (!handler) {
            return false;
        }
        handler(description);
        return true;
    }

private:
    friend class FakeCaptureSessionAdapter;

    void noteControlCall() { controlThreads_.insert(std::this_thread::get_id()); }

    mutable std::mutex mutex_;  // guards everything below
    InputPolicy policy_ = InputPolicy::Accept;
    std::string policyError_;
    std::vector<std::string> inputsSet_;
    std::optional<std::string> input_;
    int startCalls_ = 0;
    int stopCalls_ = 0;
    bool running_ = false;
    bool refused_ = false;
    bool destroyed_ = false;
    std::set<std::thread::id> controlThreads_;
    platform::SerialQueue* frameQueue_ = nullptr;
    platform::CaptureSession::FrameHandler frameHandler_;
    platform::CaptureSession::ErrorHandler errorHandler_;
    platform::CaptureSession::RefusalHandler refusalHandler_;
    platform::CaptureSession::CapturedFrameHandler capturedHandler_;
    platform::FrameWriter writer_;
    platform::CaptureSession::CapturedFrameHandler writtenHandler_;
    const std::uint8_t* lastWrittenPixels_ = nullptr;
};

// The CaptureSession handed to the code under test; all state lives in its FakeCaptureSession.
// A session runs only while it has an input.
class FakeCaptureSessionAdapter final : public platform::CaptureSession {
public:
    explicit FakeCaptureSessionAdapter(std::shared_ptr<FakeCaptureSession> fake)
        : fake_(std::move(fake)) {}

    ~FakeCaptureSessionAdapter() override {
        std::lock_guard guard(fake_->mutex_);
        fake_->noteControlCall();
        fake_->destroyed_ = true;
        fake_->running_ = false;
        fake_->frameQueue_ = nullptr;
        fake_->frameHandler_ = nullptr;
        fake_->errorHandler_ = nullptr;
        fake_->refusalHandler_ = nullptr;
        fake_->capturedHandler_ = nullptr;
        fake_->writer_ = nullptr;
        fake_->writtenHandler_ = nullptr;
    }

    bool setInput(const platform::CameraDevice& device, std::string* error) override {
        std::lock_guard guard(fake_->mutex_);
        fake_->noteControlCall();
        fake_->inputsSet_.push_back(device.uniqueID);
        fake_->refused_ = false;
        switch (fake_->policy_) {
            case FakeCaptureSession::InputPolicy::FailToCreate:
                if (error != nullptr) {
                    *error = fake_->policyError_;
                }
                return false;
            case FakeCaptureSession::InputPolicy::FailToAdd:
                fake_->input_.reset();
                fake_->running_ = false;
                return true;
            case FakeCaptureSession::InputPolicy::Accept:
                fake_->input_ = device.uniqueID;
                return true;
        }
        return false;
    }

    void removeInput() override {
        std::lock_guard guard(fake_->mutex_);
        fake_->noteControlCall();
        fake_->input_.reset();
        fake_->running_ = false;
        fake_->refused_ = false;
    }

    [[nodiscard]] bool hasInput() const override {
        std::lock_guard guard(fake_->mutex_);
        fake_->noteControlCall();
        return fake_->input_.has_value();
    }

    void startRunning() override {
        std::lock_guard guard(fake_->mutex_);
        fake_->noteControlCall();
        ++fake_->startCalls_;
        fake_->running_ = fake_->input_.has_value();
        fake_->refused_ = false;
    }

    void stopRunning() override {
        std::lock_guard guard(fake_->mutex_);
        fake_->noteControlCall();
        ++fake_->stopCalls_;
        fake_->running_ = false;
        fake_->refused_ = false;
    }

    [[nodiscard]] bool isRunning() const override {
        std::lock_guard guard(fake_->mutex_);
        fake_->noteControlCall();
        return fake_->running_;
    }

    void setFrameHandler(platform::SerialQueue& queue, FrameHandler handler) override {
        std::lock_guard guard(fake_->mutex_);
        fake_->noteControlCall();
        fake_->frameQueue_ = &queue;
        fake_->frameHandler_ = std::move(handler);
    }

    void setErrorHandler(ErrorHandler handler) override {
        std::lock_guard guard(fake_->mutex_);
        fake_->noteControlCall();
        fake_->errorHandler_ = std::move(handler);
    }

    void setRefusalHandler(RefusalHandler handler) override {
        std::lock_guard guard(fake_->mutex_);
        fake_->noteControlCall();
        fake_->refusalHandler_ = std::move(handler);
    }

    [[nodiscard]] bool refusedInput() const override {
        std::lock_guard guard(fake_->mutex_);
        fake_->noteControlCall();
        return fake_->refused_;
    }

    void setCapturedFrameHandler(CapturedFrameHandler handler) override {
        std::lock_guard guard(fake_->mutex_);
        fake_->noteControlCall();
        fake_->capturedHandler_ = std::move(handler);
    }

    void setFrameWriter(platform::FrameWriter writer) override {
        std::lock_guard guard(fake_->mutex_);
        fake_->noteControlCall();
        fake_->writer_ = std::move(writer);
    }

    void setWrittenFrameHandler(CapturedFrameHandler handler) override {
        std::lock_guard guard(fake_->mutex_);
        fake_->noteControlCall();
        fake_->writtenHandler_ = std::move(handler);
    }

private:
    const std::shared_ptr<FakeCaptureSession> fake_;
};

// A scriptable camera layer: the listed cameras, the preferred one, the authorisation and the
// answer to an access request, and a FakeCaptureSession for every session made. Any thread.
class FakeCameraSystem final : public platform::CameraSystem {
public:
    void setDevices(std::vector<platform::CameraDevice> devices) {
        std::lock_guard guard(mutex_);
        devices_ = std::move(devices);
    }
    void setPreferred(std::optional<platform::CameraDevice> device) {
        std::lock_guard guard(mutex_);
        preferred_ = std::move(device);
    }
    void setAuthorization(platform::CameraAuthorization authorization) {
        std::lock_guard guard(mutex_);
        authorization_ = authorization;
    }

    // Access requests made so far.
    [[nodiscard]] int accessRequests() const {
        std::lock_guard guard(mutex_);
        return accessRequests_;
    }

    // Answers the pending access requests on the calling thread; the authorisation becomes
    // Authorized or Denied. False when none was pending.
    bool answerAccess(bool granted) {
        std::vector<std::function<void(bool)>> pending;
        {
            std::lock_guard guard(mutex_);
            pending.swap(pendingAnswers_);
            authorization_ = granted ? platform::CameraAuthorization::Authorized
                                     : platform::CameraAuthorization::Denied;
        }
        for (const auto& answer : pending) {
            answer(granted);
        }
        return !pending.empty();
    }

    // The newest session made; null before the first.
    [[nodiscard]] std::shared_ptr<FakeCaptureSession> session() const {
        std::lock_guard guard(mutex_);
        return sessions_.empty() ? nullptr : sessions_.back();
    }

    std::vector<platform::CameraDevice> devices() override {
        std::lock_guard guard(mutex_);
        return devices_;
    }
    std::optional<platform::CameraDevice> preferredDevice() override {
        std::lock_guard guard(mutex_);
        return preferred_;
    }
    platform::CameraAuthorization authorization() override {
        std::lock_guard guard(mutex_);
        return authorization_;
    }
    void requestAccess(std::function<void(bool granted)> answer) override {
        std::lock_guard guard(mutex_);
        ++accessRequests_;
        pendingAnswers_.push_back(std::move(answer));
    }
    std::unique_ptr<platform::CaptureSession> makeSession() override {
        auto fake = std::make_shared<FakeCaptureSession>();
        {
            std::lock_guard guard(mutex_);
            sessions_.push_back(fake);
        }
        return std::make_unique<FakeCaptureSessionAdapter>(std::move(fake));
    }

private:
    mutable std::mutex mutex_;  // guards everything below
    std::vector<platform::CameraDevice> devices_;
    std::optional<platform::CameraDevice> preferred_;
    platform::CameraAuthorization authorization_ = platform::CameraAuthorization::Authorized;
    int accessRequests_ = 0;
    std::vector<std::function<void(bool)>> pendingAnswers_;
    std::vector<std::shared_ptr<FakeCaptureSession>> sessions_;
};

}  // namespace velmora::test
