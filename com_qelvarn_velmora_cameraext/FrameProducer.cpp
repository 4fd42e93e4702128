#include "com_qelvarn_velmora_cameraext/FrameProducer.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "VelmoraShared/AppAliveLock.h"
#include "VelmoraShared/AppGroup.h"
#include "VelmoraShared/ClipLibrary.h"
#include "VelmoraShared/LagConfig.h"
#include "VelmoraShared/TransitionCoverScript.h"
#include "com_qelvarn_velmora_cameraext/ClipPlayer.h"
#include "com_qelvarn_velmora_cameraext/PassthroughCapturer.h"
#include "platform/Files.h"
#include "platform/PixelBuffer.h"
#include "platform/media/PixelBufferPool.h"

namespace velmora::cameraext {

namespace {

using namespace std::chrono_literals;
using platform::Nanos;

const Nanos kStateDebounce = 30ms;
const Nanos kFXDebounce = 50ms;
const Nanos kPollInterval = Nanos(1s) / 30;
const Nanos kHealthInterval = 3s;
const Nanos kStalenessInterval = 20s;
const Nanos kCoverCompletion = Nanos(22s) / 30;

double seconds(Nanos time) {
    return std::chrono::duration<double>(time).count();
}

// Logs a refused shared file once, saying what it reads as instead: again only after the reason
// changed or a good read (no problem) came between.
void reportOnce(const platform::Log& log, std::string& reported, const std::string& problem,
                std::string_view readsAs) {
    if (problem == reported) {
        return;
    }
    reported = problem;
    if (!problem.empty()) {
        log.error("Ignoring a shared file: " + problem + "; reading " + std::string(readsAs));
    }
}

bool isPlayableFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// A clip id from the state file as a log line may show it: quoted, control characters as '?',
// at most 64 bytes.
std::string printableId(const std::string& id) {
    constexpr std::size_t kShown = 64;
    std::string shown = "\"";
    for (const char c : id.substr(0, kShown)) {
        const auto u = static_cast<unsigned char>(c);
        shown += (u < 0x20 || u == 0x7f) ? '?' : c;
    }
    return shown + (id.size() > kShown ? "…\"" : "\"");
}

// Every byte of the buffer's memory, the padding after each row included, gets the neutral fill.
void fillNeutral(platform::PixelBuffer& buffer) {
    std::uint8_t* data = buffer.data();
    if (data == nullptr) {
        return;
    }
    const std::uint32_t word = platform::PixelBuffer::kNeutralFill;
    const std::size_t words = buffer.bytesPerRow() * std::size_t(buffer.height()) / 4;
    for (std::size_t i = 0; i < words; ++i) {
        std::memcpy(data + 4 * i, &word, 4);
    }
}

}  // namespace

std::shared_ptr<FrameProducer> FrameProducer::create(Dependencies dependencies) {
    std::shared_ptr<FrameProducer> producer(new FrameProducer(std::move(dependencies)));
    // A clip's first frame ends a wait for it at once rather than at the next readiness try.
    producer->clipPlayer_->setFirstFrameHandler([weak = producer->weak_from_this()] {
        if (auto self = weak.lock()) {
            self->controlQueue_->async([weak] {
                if (auto producer = weak.lock()) {
                    producer->checkReadinessNow();
                }
            });
        }
    });
    return producer;
}

FrameProducer::FrameProducer(Dependencies dependencies)
    : clock_(dependencies.clock ? dependencies.clock : platform::SystemClock::shared()),
      log_("com.qelvarn.velmora.cameraext", "FrameProducer"),
      capturer_(std::make_shared<PassthroughCapturer>(dependencies.cameras, clock_)),
      clipPlayer_(std::make_shared<ClipPlayer>(clock_, dependencies.lagRandom)),
      fxStage_(dependencies.fxRandom),
      controlQueue_(std::make_unique<platform::SerialQueue>(
          "com.qelvarn.velmora.cameraext.frameproducer.control", clock_)) {}

FrameProducer::~FrameProducer() {
    DarwinNotifier::remove(observerToken_);
    DarwinNotifier::remove(fxObserverToken_);
    if (controlQueue_ && controlQueue_->isCurrent()) {
        // The owner let go while control work held the producer, so that work runs this
        // destructor. A queue cannot join its own thread: another thread waits for this work to
        // return and then takes the queue down. Work still queued holds the producer weakly.
        std::thread([queue = std::move(controlQueue_)]() mutable { queue.reset(); }).detach();
    }
}

// MARK: - Public entry points

void FrameProducer::start() {
    controlQueue_->async([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->startNow();
        }
    });
}

void FrameProducer::stop() {
    controlQueue_->async([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->stopNow();
        }
    });
}

void FrameProducer::setStreaming(bool streaming) {
    controlQueue_->async([weak = weak_from_this(), streaming] {
        if (auto self = weak.lock()) {
            if (self->stopped_) {
                return;
            }
            self->streaming_ = streaming;
            self->reevaluate();
        }
    });
}

FrameProducer::ActiveSource FrameProducer::activeSource() const {
    std::lock_guard guard(lock_);
    return active_;
}

FrameProducer::CoverState FrameProducer::coverState() const {
    std::lock_guard guard(lock_);
    return CoverState{coverTicksDone_, coverTotal_, coverSwitchAt_, coverTarget_};
}

void FrameProducer::settle() {
    // Work flows from the control queue to the capturer's and the player's queues and back (the
    // capturer's frames feed the readiness tests), so go round twice.
    for (int round = 0; round < 2; ++round) {
        controlQueue_->sync([] {});
        capturer_->settle();
        clipPlayer_->settle();
    }
    controlQueue_->sync([] {});
}

// MARK: - Control queue

void FrameProducer::startNow() {
    if (stopped_) {
        return;
    }
    reevaluate();
    observerToken_ = DarwinNotifier::observe(
        DarwinNotifier::stateChangedNotification(), *controlQueue_, [weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->stateNotificationsHeard_.fetch_add(1);
                self->scheduleWorkItem(self->reloadWorkItem_, kStateDebounce,
                                       &FrameProducer::reevaluate);
            }
        });
    {
        const LiveFXConfig loaded = LiveFXConfig::load(AppGroup::defaults().get());
        std::lock_guard guard(lock_);
        liveFX_ = loaded;
    }
    fxObserverToken_ = DarwinNotifier::observe(
        DarwinNotifier::liveFXChangedNotification(), *controlQueue_, [weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->liveFXNotificationsHeard_.fetch_add(1);
                self->scheduleWorkItem(self->fxReloadWorkItem_, kFXDebounce,
                                       &FrameProducer::reloadLiveFX);
            }
        });
}

void FrameProducer::stopNow() {
    stopped_ = true;
    removeObservers();
    cancel(reloadWorkItem_);
    cancel(fxReloadWorkItem_);
    cancel(readinessPoll_);
    cancelCover();
    cancel(capturerHealthCheck_);
    cancel(stalenessRecheck_);
    setActive(ActiveSource::Neutral);
    capturer_->stop();
    capturerRunning_ = false;
    clipPlayer_->stop();
    lastState_.reset();
}

void FrameProducer::removeObservers() {
    DarwinNotifier::remove(observerToken_);
    DarwinNotifier::remove(fxObserverToken_);
}

void FrameProducer::reloadLiveFX() {
    // Read outside the lock: loading touches the defaults file.
    const LiveFXConfig loaded = LiveFXConfig::load(AppGroup::defaults().get());
    std::lock_guard guard(lock_);
    liveFX_ = loaded;
}

bool FrameProducer::capturerNeeded(const SharedState& state) const {
    // The lock file is probed only when the state asks for the live monitor.
    const bool alive = state.appWantsLiveMonitor && AppAliveLock::appIsRunning();
    if (streaming_) {
        return state.mode == SharedState::Mode::Passthrough || alive;
    }
    return alive;
}

void FrameProducer::reevaluate() {
    if (stopped_) {
        return;
    }
    evaluations_.fetch_add(1);
    const SharedState next = readState();
    const bool modeChanged = lastState_ && lastState_->mode != next.mode;
    if (modeChanged) {
        cancelCover();
    }
    bool transitionCover = false;
    {
        std::lock_guard guard(lock_);
        transitionCover = liveFX_.transitionCover;
    }
    const bool coverOn = modeChanged && transitionCover;
    const bool keepCapturer = coverOn && streaming_ &&
                              lastState_->mode == SharedState::Mode::Passthrough &&
                              next.mode == SharedState::Mode::Loop && capturerRunning_;

    // The capturer.
    if (capturerNeeded(next)) {
        if (!capturerRunning_) {
            capturer_->start(next.sourceCameraUID);
            capturerRunning_ = true;
        } else if (!lastState_) {
            if (next.sourceCameraUID) {
                capturer_->switchCamera(next.sourceCameraUID);
            }
        } else if (lastState_->sourceCameraUID != next.sourceCameraUID) {
            capturer_->switchCamera(next.sourceCameraUID);
        }
        scheduleWorkItem(capturerHealthCheck_, kHealthInterval,
                         &FrameProducer::checkCapturerHealth);
    } else if (capturerRunning_ && !keepCapturer) {
        capturer_->stop();
        capturerRunning_ = false;
        cancel(capturerHealthCheck_);
    }

    // While the capturer runs without a streamed live picture, nothing may ever tell us the tray
    // program is gone (it can die without publishing), so look again now and then.
    cancel(stalenessRecheck_);
    if (capturerRunning_ && !(streaming_ && next.mode == SharedState::Mode::Passthrough)) {
        scheduleWorkItem(stalenessRecheck_, kStalenessInterval, &FrameProducer::reevaluate);
    }

    if (next.mode == SharedState::Mode::Loop) {
        const bool reload = SharedState::clipReloadRequired(lastState_, next);
        const auto url = resolveClipURL(next.activeClipId);
        if (reload && !url) {
            cancel(readinessPoll_);
            clipPlayer_->stop();
            stopCapturerIfUnneeded();
            setActive(ActiveSource::Neutral);
        } else if (reload) {
            clipPlayer_->load(*url);
            applyLoopStyle(next.activeClipId);
            cancel(readinessPoll_);
            Action afterSwitch = [this] { stopCapturerIfUnneeded(); };
            if (nextClipFrame()) {
                if (coverOn) {
                    beginCover(ActiveSource::Loop, std::move(afterSwitch));
                } else {
                    switchWhenReady(false, ActiveSource::Loop, std::move(afterSwitch));
                }
            } else {
                pollReadiness(
                    kClipReadyTries, [this] { return nextClipFrame() != nullptr; },
                    [this, coverOn, afterSwitch = std::move(afterSwitch)] {
                        switchWhenReady(coverOn, ActiveSource::Loop, afterSwitch);
                    });
            }
        } else if (url) {
            setActive(ActiveSource::Loop);
        } else {
            clipPlayer_->stop();
            setActive(ActiveSource::Neutral);
        }
    } else {
        const bool wasLoop = lastState_ && lastState_->mode == SharedState::Mode::Loop;
        Action afterSwitch = [this, wasLoop] {
            if (wasLoop) {
                clipPlayer_->stop();
            }
        };
        cancel(readinessPoll_);
        if (capturer_->latest().isFeedClean) {
            if (coverOn) {
                beginCover(ActiveSource::Passthrough, std::move(afterSwitch));
            } else {
                switchWhenReady(false, ActiveSource::Passthrough, std::move(afterSwitch));
            }
        } else {
            pollReadiness(
                kCameraReadyTries, [this] { return capturer_->latest().isFeedClean; },
                [this, coverOn, afterSwitch = std::move(afterSwitch)] {
                    switchWhenReady(coverOn, ActiveSource::Passthrough, afterSwitch);
                });
        }
    }

    lastState_ = next;
}

void FrameProducer::switchWhenReady(bool coverOn, ActiveSource target, Action action) {
    if (coverOn) {
        beginCover(target, std::move(action));
        return;
    }
    {
        std::lock_guard guard(lock_);
        if (coverTotal_ > 0 && coverTarget_ == target) {
            // The running cover flips to the same source at its own tick and runs its own action.
            return;
        }
        active_ = target;
    }
    action();
}

void FrameProducer::pollReadiness(int tries, std::function<bool()> isReady, Action action) {
    struct Poll {
        int remaining;
        std::function<bool()> isReady;
        Action action;
        std::weak_ptr<platform::WorkItem> item;
    };
    auto poll = std::make_shared<Poll>(Poll{tries, std::move(isReady), std::move(action), {}});
    // Between tries: a source that became ready ends the wait without using up a try.
    earlyReadinessCheck_ = [this, poll] {
        auto current = poll->item.lock();
        if (!current || readinessPoll_ != current || !poll->isReady()) {
            return;
        }
        current->cancel();
        readinessPoll_.reset();
        poll->action();
    };
    // One work item for every try: it submits itself again until the source is ready or the
    // tries are used up.
    auto item = std::make_shared<platform::WorkItem>([weak = weak_from_this(), poll] {
        auto self = weak.lock();
        auto current = poll->item.lock();
        if (!self || !current || self->readinessPoll_ != current) {
            return;
        }
        if (poll->isReady() || poll->remaining <= 0) {
            self->readinessPoll_.reset();
            poll->action();
            return;
        }
        --poll->remaining;
        self->controlQueue_->asyncAfter(kPollInterval, current);
    });
    poll->item = item;
    readinessPoll_ = item;
    controlQueue_->asyncAfter(kPollInterval, item);
}

void FrameProducer::checkReadinessNow() {
    if (stopped_ || !readinessPoll_ || !earlyReadinessCheck_) {
        return;
    }
    // Copied: the check may start a new poll, which replaces it.
    const Action check = earlyReadinessCheck_;
    check();
}

void FrameProducer::stopCapturerIfUnneeded() {
    if (!capturerRunning_) {
        return;
    }
    if (!capturerNeeded(readState())) {
        capturer_->stop();
        capturerRunning_ = false;
        cancel(capturerHealthCheck_);
    }
}

void FrameProducer::checkCapturerHealth() {
    if (!capturerRunning_) {
        return;
    }
    if (!capturerNeeded(readState())) {
        return;
    }
    const double at = capturer_->latest().at;
    if (at != 0.0) {
        const double age = seconds(clock_->now()) - at;
        if (age <= kMaxHealthyAge) {
            scheduleWorkItem(capturerHealthCheck_, kHealthInterval,
                             &FrameProducer::checkCapturerHealth);
            return;
        }
    }
    std::string age = "never";
    if (at != 0.0) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1fs", seconds(clock_->now()) - at);
        age = text;
    }
    log_.error("Capturer unhealthy (age: " + age + ") — kicking");
    capturer_->kick();
    scheduleWorkItem(capturerHealthCheck_, kHealthInterval, &FrameProducer::checkCapturerHealth);
}

SharedState FrameProducer::readState() {
    SharedStateReading reading = SharedState::readReporting();
    reportOnce(log_, reportedStateProblem_, reading.problem, "the live state");
    return reading.state;
}

std::optional<ClipMetadata> FrameProducer::readClip(const std::optional<std::string>& clipId) {
    if (!clipId) {
        return std::nullopt;
    }
    ClipLibrary::Lookup lookup = ClipLibrary::clipReporting(*clipId);
    reportOnce(log_, reportedClipProblem_, lookup.problem, "no clip");
    return std::move(lookup.clip);
}

std::optional<std::filesystem::path> FrameProducer::resolveClipURL(
    const std::optional<std::string>& clipId) {
    if (!clipId) {
        clipProblemLogged_.reset();
        return std::nullopt;
    }
    // The id comes from the state file: only the clip store turns it into locations, and it
    // refuses any id that is not one safe file-name component.
    if (!platform::Files::isSafeName(*clipId, std::numeric_limits<std::size_t>::max())) {
        logClipProblemOnce("Clip id " + printableId(*clipId) +
                           " refused; showing the neutral picture");
        return std::nullopt;
    }
    const auto clip = readClip(clipId);
    if (!clip && !reportedClipProblem_.empty()) {
        return std::nullopt;  // a hostile record, told by readClip already
    }
    if (!clip) {
        logClipProblemOnce("Clip record for " + printableId(*clipId) +
                           " is missing or unreadable; showing the neutral picture");
        return std::nullopt;
    }
    if (auto playback = clip->playbackURL(); isPlayableFile(playback)) {
        clipProblemLogged_.reset();
        return playback;
    }
    if (clip->hasLoopVariant) {
        if (auto movie = clip->movURL(); isPlayableFile(movie)) {
            clipProblemLogged_.reset();
            return movie;
        }
    }
    logClipProblemOnce("Clip " + printableId(*clipId) + " has no movie that is a regular file (" +
                       clip->playbackURL().filename().string() + "); showing the neutral picture");
    return std::nullopt;
}

void FrameProducer::logClipProblemOnce(const std::string& message) {
    // Evaluations repeat on every state change; the same problem with the same clip is told once.
    if (clipProblemLogged_ == message) {
        return;
    }
    clipProblemLogged_ = message;
    log_.error(message);
}

void FrameProducer::applyLoopStyle(const std::optional<std::string>& clipId) {
    const auto clip = readClip(clipId);
    if (clip && (clip->loopStyle == "lag" || clip->loopStyle == "freeze")) {
        clipPlayer_->configureLag(LagConfig::load(),
                                  ClipPlayer::framesForDuration(clip->durationSeconds));
    } else {
        clipPlayer_->configureLag(std::nullopt, 1);
    }
}

void FrameProducer::scheduleWorkItem(Slot& slot, Nanos delay, void (FrameProducer::*body)()) {
    cancel(slot);
    slot = std::make_shared<platform::WorkItem>([weak = weak_from_this(), body] {
        if (auto self = weak.lock()) {
            (self.get()->*body)();
        }
    });
    controlQueue_->asyncAfter(delay, slot);
}

void FrameProducer::cancel(Slot& slot) {
    if (slot) {
        slot->cancel();
        slot.reset();
    }
}

void FrameProducer::setActive(ActiveSource source) {
    std::lock_guard guard(lock_);
    active_ = source;
}

// MARK: - Transition cover (control queue)

void FrameProducer::beginCover(ActiveSource target, Action action) {
    if (!streaming_) {
        setActive(target);
        action();
        return;
    }
    const ActiveSource current = activeSource();
    if (current == target) {
        action();
        return;
    }
    bool hasPicture = false;
    if (current == ActiveSource::Passthrough) {
        hasPicture = capturer_->latest().frame != nullptr;
    } else if (current == ActiveSource::Loop) {
        hasPicture = clipPlayer_->hasFrame();
    }
    if (!hasPicture) {
        setActive(target);
        action();
        return;
    }
    {
        std::lock_guard guard(lock_);
        coverTicksDone_ = 0;
        coverTotal_ = kCoverTotal;
        coverSwitchAt_ = kCoverSwitchAt;
        coverTarget_ = target;
    }
    cancel(coverCompletion_);
    // A cover that begins before the previous one completed finishes that one's business first.
    runWaitingCoverAction();
    coverOnSwitched_ = std::move(action);
    coverCompletion_ = std::make_shared<platform::WorkItem>([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->finishCover();
        }
    });
    controlQueue_->asyncAfter(kCoverCompletion, coverCompletion_);
}

void FrameProducer::finishCover() {
    coverCompletion_.reset();
    {
        std::lock_guard guard(lock_);
        // The ticks did not finish the cover (the stream stopped or buffers ran out).
        if (coverTotal_ > 0) {
            coverTotal_ = 0;
            coverTicksDone_ = 0;
            active_ = coverTarget_;
        }
    }
    runWaitingCoverAction();
}

void FrameProducer::cancelCover() {
    {
        std::lock_guard guard(lock_);
        coverTotal_ = 0;
        coverTicksDone_ = 0;
    }
    cancel(coverCompletion_);
    runWaitingCoverAction();
}

void FrameProducer::runWaitingCoverAction() {
    if (!coverOnSwitched_) {
        return;
    }
    Action action = std::move(*coverOnSwitched_);
    coverOnSwitched_.reset();
    action();
}

// MARK: - Frame clock

std::shared_ptr<platform::PixelBuffer> FrameProducer::renderFrame(platform::PixelBufferPool& pool) {
    ActiveSource active;
    LiveFXConfig liveFX;
    int ticksDone = 0;
    int total = 0;
    int switchAt = 0;
    {
        std::lock_guard guard(lock_);
        active = active_;
        liveFX = liveFX_;
        ticksDone = coverTicksDone_;
        total = coverTotal_;
        switchAt = coverSwitchAt_;
    }

    auto buffer = pool.take();
    if (!buffer) {
        return nullptr;
    }
    auto src = sourceFrame(active);

    if (total >= 1) {
        const auto decision = TransitionCoverScript::decision(ticksDone, total, switchAt);
        fxStage_.apply(std::move(src), decision.hold, decision.pixelate, decision.blockFactor,
                       *buffer);
        advanceCover();
    } else if (active != ActiveSource::Passthrough || !liveFX.effect) {
        fxStage_.clearHeldFrame();
        fxStage_.controller().reset();
        if (src) {
            emitScaler_.copyOrScale(*src, *buffer);
        } else {
            fillNeutral(*buffer);
        }
    } else {
        const auto decision = fxStage_.controller().tick(liveFX);
        fxStage_.apply(std::move(src), decision.hold, decision.pixelate, decision.blockFactor,
                       *buffer);
    }
    return buffer;
}

std::shared_ptr<platform::PixelBuffer> FrameProducer::sourceFrame(ActiveSource source) {
    switch (source) {
        case ActiveSource::Passthrough:
            return capturer_->latest().frame;
        case ActiveSource::Loop:
            return nextClipFrame();
        case ActiveSource::Neutral:
            return nullptr;
    }
    return nullptr;
}

void FrameProducer::advanceCover() {
    std::lock_guard guard(lock_);
    ++coverTicksDone_;
    if (coverTicksDone_ == coverSwitchAt_) {
        active_ = coverTarget_;
    }
    if (coverTicksDone_ >= coverTotal_) {
        coverTotal_ = 0;
        coverTicksDone_ = 0;
    }
}

std::shared_ptr<platform::PixelBuffer> FrameProducer::nextClipFrame() {
    std::lock_guard guard(clipFrameLock_);
    return clipPlayer_->nextFrame();
}

}  // namespace velmora::cameraext
