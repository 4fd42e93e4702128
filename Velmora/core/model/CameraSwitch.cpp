#include "Velmora/core/model/CameraSwitch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <utility>

#include "Velmora/core/capture/CameraSource.h"
#include "Velmora/core/capture/RecordingEngine.h"
#include "Velmora/core/model/StatePublisher.h"
#include "Velmora/runtime/MainQueue.h"
#include "VelmoraShared/DarwinNotifier.h"
#include "VelmoraShared/SharedState.h"
#include "VelmoraShared/StorageError.h"
#include "platform/Log.h"

namespace velmora {

CameraSwitch::CameraSwitch(MainQueue& mainQueue, StatePublisher& statePublisher,
                           RecordingEngine& recorder, CameraSource& cameraSource, Host host,
                           QObject* parent)
    : QObject(parent),
      mainQueue_(mainQueue),
      statePublisher_(statePublisher),
      recorder_(recorder),
      cameraSource_(cameraSource),
      host_(std::move(host)) {}

void CameraSwitch::restore(const SharedState& stored, bool clipStored) {
    activeClipRevision_ = stored.activeClipRevision.value_or(0);
    if (stored.mode == SharedState::Mode::Loop && stored.activeClipId && clipStored) {
        setMode(AppMode::Loop);
        setActiveClipId(stored.activeClipId);
        loopStartTime_ = mainQueue_.clock()->now();
    } else {
        setMode(AppMode::Live);
        setActiveClipId(std::nullopt);
    }
}

CameraSwitch::Batch::Batch(CameraSwitch& owner) : owner_(owner) {
    ++owner_.batches_;
}

CameraSwitch::Batch::~Batch() {
    if (--owner_.batches_ == 0 && std::exchange(owner_.publishDue_, false)) {
        owner_.publish();
    }
}

void CameraSwitch::publish() {
    if (publishingStopped_) {
        return;
    }
    if (batches_ > 0) {
        publishDue_ = true;
        return;
    }
    const bool looping = mode_ == AppMode::Loop;
    const SharedState state{
        .mode = looping ? SharedState::Mode::Loop : SharedState::Mode::Passthrough,
        .activeClipId = looping ? activeClipId_ : std::nullopt,
        .sourceCameraUID = recorder_.selectedCameraUID(),
        .appWantsLiveMonitor = host_.menuOpen() || forceCameraWarm_,
        .activeClipRevision = looping ? std::optional(activeClipRevision_) : std::nullopt,
    };
    bool written = false;
    try {
        statePublisher_.write(state);
        written = true;
    } catch (const StorageError& error) {
        platform::Log::defaultLog(std::string("Velmora: failed to publish SharedState: ") +
                                  error.what());
    }
    if (written) {
        statePublisher_.post(DarwinNotifier::stateChangedNotification());
    }
    host_.published();
}

void CameraSwitch::activateLoop(const std::string& clipId) {
    cancelPendingGoLive();
    setMode(AppMode::Loop);
    setActiveClipId(clipId);
    loopStartTime_ = mainQueue_.clock()->now();
}

void CameraSwitch::goLive() {
    cancelPendingGoLive();
    if (mode_ == AppMode::Loop) {
        forceCameraWarm_ = true;
        publish();
        if (!cameraSource_.feedIsClean()) {
            emit transitions(ToastEvent::Warming);
            warmupConnection_ =
                connect(&cameraSource_, &CameraSource::feedIsCleanChanged, this, [this] {
                    if (cameraSource_.feedIsClean()) {
                        finishGoLive();
                    }
                });
            goLiveAfter(kWarmupFallback);
            return;
        }
    }
    finishGoLive();
}

void CameraSwitch::finishGoLive() {
    cancelPendingGoLive();
    setMode(AppMode::Live);
    setActiveClipId(std::nullopt);
    publish();
    emit transitions(ToastEvent::Live);
}

void CameraSwitch::reloadActiveClip() {
    ++activeClipRevision_;
    loopStartTime_ = mainQueue_.clock()->now();
    publish();
}

std::optional<platform::Nanos> CameraSwitch::untilCycleEnd(double duration) const {
    if (mode_ != AppMode::Loop || !loopStartTime_ || !(duration > 0)) {
        return std::nullopt;
    }
    const double elapsed =
        std::chrono::duration<double>(mainQueue_.clock()->now() - *loopStartTime_).count();
    // A loop longer than the clock can count (its length comes from the movie) is waited for a
    // century, which is as good as never, instead of overflowing the wait.
    constexpr double kLongestWaitSeconds = 100 * 365.25 * 24 * 3600;
    const double remaining = std::min(duration - std::fmod(elapsed, duration), kLongestWaitSeconds);
    return std::chrono::duration_cast<platform::Nanos>(std::chrono::duration<double>(remaining));
}

void CameraSwitch::cancelPendingGoLive() {
    for (const auto& item : pendingGoLive_) {
        item->cancel();
    }
    pendingGoLive_.clear();
    disconnect(warmupConnection_);
    warmupConnection_ = {};
    forceCameraWarm_ = false;
}

QString CameraSwitch::activeClipIdText() const {
    return QString::fromStdString(activeClipId_.value_or(""));
}

bool CameraSwitch::goLivePending() const {
    return !pendingGoLive_.empty() || static_cast<bool>(warmupConnection_);
}

void CameraSwitch::goLiveAfter(platform::Nanos delay) {
    auto item = std::make_shared<platform::WorkItem>([self = self_] {
        if (self) {
            self->finishGoLive();
        }
    });
    pendingGoLive_.push_back(item);
    mainQueue_.asyncAfter(delay, std::move(item));
}

void CameraSwitch::setMode(AppMode mode) {
    if (mode_ == mode) {
        return;
    }
    mode_ = mode;
    emit modeChanged();
    emit changed();
}

void CameraSwitch::setActiveClipId(std::optional<std::string> id) {
    if (activeClipId_ == id) {
        return;
    }
    activeClipId_ = std::move(id);
    emit activeClipIdChanged();
    emit changed();
}

}  // namespace velmora
