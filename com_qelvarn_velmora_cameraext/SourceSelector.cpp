#include "com_qelvarn_velmora_cameraext/SourceSelector.h"

#include <chrono>
#include <cstdio>
#include <limits>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "VelmoraShared/AppAliveLock.h"
#include "VelmoraShared/AppGroup.h"
#include "VelmoraShared/ClipLibrary.h"
#include "VelmoraShared/LagConfig.h"
#include "VelmoraShared/LiveFXConfig.h"
#include "com_qelvarn_velmora_cameraext/ClipPlayer.h"
#include "com_qelvarn_velmora_cameraext/PassthroughCapturer.h"
#include "platform/Files.h"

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

}  // namespace

std::shared_ptr<SourceSelector> SourceSelector::create(
    std::shared_ptr<platform::Clock> clock, std::shared_ptr<FrameSnapshot> snapshot,
    std::shared_ptr<PassthroughCapturer> capturer, std::shared_ptr<ClipPlayer> clipPlayer) {
    std::shared_ptr<SourceSelector> selector(new SourceSelector(
        std::move(clock), std::move(snapshot), std::move(capturer), std::move(clipPlayer)));
    // A clip's first frame ends a wait for it at once rather than at the next readiness try.
    selector->clipPlayer_->setFirstFrameHandler([weak = selector->weak_from_this()] {
        if (auto self = weak.lock()) {
            self->controlQueue_->async([weak] {
                if (auto selector = weak.lock()) {
                    selector->checkReadinessNow();
                }
            });
        }
    });
    return selector;
}

SourceSelector::SourceSelector(std::shared_ptr<platform::Clock> clock,
                               std::shared_ptr<FrameSnapshot> snapshot,
                               std::shared_ptr<PassthroughCapturer> capturer,
                               std::shared_ptr<ClipPlayer> clipPlayer)
    : clock_(std::move(clock)),
      log_("com.qelvarn.velmora.cameraext", "FrameProducer"),
      snapshot_(std::move(snapshot)),
      capturer_(std::move(capturer)),
      clipPlayer_(std::move(clipPlayer)),
      controlQueue_(std::make_unique<platform::SerialQueue>(
          "com.qelvarn.velmora.cameraext.frameproducer.control", clock_)) {}

SourceSelector::~SourceSelector() {
    DarwinNotifier::remove(observerToken_);
    DarwinNotifier::remove(fxObserverToken_);
    if (controlQueue_ && controlQueue_->isCurrent()) {
        // The owner let go while control work held the selector, so that work runs this
        // destructor. A queue cannot join its own thread: another thread waits for this work to
        // return and then takes the queue down. Work still queued holds the selector weakly.
        std::thread([queue = std::move(controlQueue_)]() mutable { queue.reset(); }).detach();
    }
}

// MARK: - Public entry points

void SourceSelector::start() {
    controlQueue_->async([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->startNow();
        }
    });
}

void SourceSelector::stop() {
    controlQueue_->async([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->stopNow();
        }
    });
}

void SourceSelector::setStreaming(bool streaming) {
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

void SourceSelector::sync(const std::function<void()>& fn) {
    controlQueue_->sync(fn);
}

// MARK: - Control queue

void SourceSelector::startNow() {
    if (stopped_) {
        return;
    }
    reevaluate();
    observerToken_ = DarwinNotifier::observe(
        DarwinNotifier::stateChangedNotification(), *controlQueue_, [weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                // Counted once acted on: whoever sees the count knows the reload is scheduled.
                self->scheduleWorkItem(self->reloadWorkItem_, kStateDebounce,
                                       &SourceSelector::reevaluate);
                self->stateNotificationsHeard_.fetch_add(1);
            }
        });
    snapshot_->setLiveFX(LiveFXConfig::load(AppGroup::defaults().get()));
    fxObserverToken_ = DarwinNotifier::observe(
        DarwinNotifier::liveFXChangedNotification(), *controlQueue_, [weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->scheduleWorkItem(self->fxReloadWorkItem_, kFXDebounce,
                                       &SourceSelector::reloadLiveFX);
                self->liveFXNotificationsHeard_.fetch_add(1);
            }
        });
}

void SourceSelector::stopNow() {
    stopped_ = true;
    removeObservers();
    cancel(reloadWorkItem_);
    cancel(fxReloadWorkItem_);
    cancel(readinessPoll_);
    cancelCover();
    cancel(capturerHealthCheck_);
    cancel(stalenessRecheck_);
    snapshot_->setActive(ActiveSource::Neutral);
    capturer_->stop();
    capturerRunning_ = false;
    clipPlayer_->stop();
    lastState_.reset();
}

void SourceSelector::removeObservers() {
    DarwinNotifier::remove(observerToken_);
    DarwinNotifier::remove(fxObserverToken_);
}

void SourceSelector::reloadLiveFX() {
    snapshot_->setLiveFX(LiveFXConfig::load(AppGroup::defaults().get()));
}

bool SourceSelector::capturerNeeded(const SharedState& state) const {
    // Nobody reads the virtual camera: nothing would show the camera's pictures. The tray
    // program's open panel captures the camera itself, and its viewers picture, while shown, is a
    // client of its own, so the live monitor only keeps the camera warm for a streamed loop.
    if (!streaming_) {
        return false;
    }
    // The lock file is probed only when the state asks for the live monitor.
    return state.mode == SharedState::Mode::Passthrough ||
           (state.appWantsLiveMonitor && AppAliveLock::appIsRunning());
}

void SourceSelector::reevaluate() {
    if (stopped_) {
        return;
    }
    evaluations_.fetch_add(1);
    const SharedState next = readState();
    const bool modeChanged = lastState_ && lastState_->mode != next.mode;
    if (modeChanged) {
        cancelCover();
    }
    const bool coverOn = modeChanged && snapshot_->transitionCover();
    // Viewers keep seeing the camera until the loop takes over (at the switch, or at the switch
    // tick of a cover): the capturer stops only then, by the switch's action, so that the wait
    // for the clip's first frame never shows the neutral fill.
    const bool keepCapturer = streaming_ && capturerRunning_ &&
                              next.mode == SharedState::Mode::Loop &&
                              snapshot_->active() == ActiveSource::Passthrough;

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
                         &SourceSelector::checkCapturerHealth);
    } else if (capturerRunning_ && !keepCapturer) {
        capturer_->stop();
        capturerRunning_ = false;
        cancel(capturerHealthCheck_);
    }

    // While the capturer runs without a streamed live picture, nothing may ever tell us the tray
    // program is gone (it can die without publishing), so look again now and then.
    cancel(stalenessRecheck_);
    if (capturerRunning_ && !(streaming_ && next.mode == SharedState::Mode::Passthrough)) {
        scheduleWorkItem(stalenessRecheck_, kStalenessInterval, &SourceSelector::reevaluate);
    }

    if (next.mode == SharedState::Mode::Loop) {
        const bool reload = SharedState::clipReloadRequired(lastState_, next);
        const auto clip = activeClip(next.activeClipId);
        const auto movie = playableMovie(clip);
        if (reload && !movie) {
            cancel(readinessPoll_);
            clipPlayer_->stop();
            stopCapturerIfUnneeded();
            snapshot_->setActive(ActiveSource::Neutral);
        } else if (reload) {
            clipPlayer_->load(*movie);
            applyLoopStyle(clip);
            cancel(readinessPoll_);
            Action afterSwitch = [this] { stopCapturerIfUnneeded(); };
            if (clipPlayer_->hasLoadedFrame()) {
                switchWhenReady(coverOn, ActiveSource::Loop, std::move(afterSwitch));
            } else {
                pollReadiness(
                    kClipReadyTries, [this] { return clipPlayer_->hasLoadedFrame(); },
                    [this, coverOn, afterSwitch = std::move(afterSwitch)] {
                        switchWhenReady(coverOn, ActiveSource::Loop, afterSwitch);
                    },
                    [this] { return clipPlayer_->isLoading(); },
                    kClipLoadingTries - kClipReadyTries);
            }
        } else if (movie) {
            // The same clip: it shows at once, unless a switch to it still waits for its first
            // frame (this evaluation repeats the one that started the wait).
            if (!readinessPoll_) {
                snapshot_->setActive(ActiveSource::Loop);
                stopCapturerIfUnneeded();
            }
        } else {
            cancel(readinessPoll_);
            clipPlayer_->stop();
            stopCapturerIfUnneeded();
            snapshot_->setActive(ActiveSource::Neutral);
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
            switchWhenReady(coverOn, ActiveSource::Passthrough, std::move(afterSwitch));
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

void SourceSelector::switchWhenReady(bool coverOn, ActiveSource target, Action action) {
    if (coverOn) {
        beginCover(target, std::move(action));
        return;
    }
    // A running cover towards the same source flips at its own tick and runs its own action.
    if (snapshot_->switchTo(target)) {
        action();
    }
}

void SourceSelector::pollReadiness(int tries, std::function<bool()> isReady, Action action,
                                   std::function<bool()> isComing, int moreTries) {
    struct Poll {
        int remaining;
        std::function<bool()> isReady;
        Action action;
        std::function<bool()> isComing;
        int moreTries;
        std::weak_ptr<platform::WorkItem> item;

        // The tries are used up, unless the source is still coming and more may be taken.
        [[nodiscard]] bool usedUp() {
            if (remaining > 0) {
                return false;
            }
            if (moreTries > 0 && isComing && isComing()) {
                --moreTries;
                ++remaining;
                return false;
            }
            return true;
        }
    };
    auto poll = std::make_shared<Poll>(
        Poll{tries, std::move(isReady), std::move(action), std::move(isComing), moreTries, {}});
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
        if (poll->isReady() || poll->usedUp()) {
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

void SourceSelector::checkReadinessNow() {
    if (stopped_ || !readinessPoll_ || !earlyReadinessCheck_) {
        return;
    }
    // Copied: the check may start a new poll, which replaces it.
    const Action check = earlyReadinessCheck_;
    check();
}

void SourceSelector::stopCapturerIfUnneeded() {
    if (!capturerRunning_) {
        return;
    }
    if (!capturerNeeded(readState())) {
        capturer_->stop();
        capturerRunning_ = false;
        cancel(capturerHealthCheck_);
    }
}

void SourceSelector::checkCapturerHealth() {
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
                             &SourceSelector::checkCapturerHealth);
            return;
        }
    }
    if (capturer_->cameraRefused()) {
        // Its camera sends pictures the program cannot use (logged once where it was refused): a
        // kick would not bring it back. Looked at again, for a camera chosen meanwhile.
        scheduleWorkItem(capturerHealthCheck_, kHealthInterval,
                         &SourceSelector::checkCapturerHealth);
        return;
    }
    std::string age = "never";
    if (at != 0.0) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1fs", seconds(clock_->now()) - at);
        age = text;
    }
    log_.error("Capturer unhealthy (age: " + age + ") — kicking");
    capturer_->kick();
    scheduleWorkItem(capturerHealthCheck_, kHealthInterval, &SourceSelector::checkCapturerHealth);
}

SharedState SourceSelector::readState() {
    SharedStateReading reading = SharedState::readReporting();
    reportOnce(log_, reportedStateProblem_, reading.problem, "the live state");
    return reading.state;
}

std::optional<ClipMetadata> SourceSelector::readClip(const std::string& clipId) {
    ClipLibrary::Lookup lookup = ClipLibrary::clipReporting(clipId);
    reportOnce(log_, reportedClipProblem_, lookup.problem, "no clip");
    return std::move(lookup.clip);
}

std::optional<ClipMetadata> SourceSelector::activeClip(const std::optional<std::string>& clipId) {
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
    auto clip = readClip(*clipId);
    if (!clip && reportedClipProblem_.empty()) {
        logClipProblemOnce("Clip record for " + printableId(*clipId) +
                           " is missing or unreadable; showing the neutral picture");
    }
    // A hostile record was told by readClip already.
    return clip;
}

std::optional<std::filesystem::path> SourceSelector::playableMovie(
    const std::optional<ClipMetadata>& clip) {
    if (!clip) {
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
    logClipProblemOnce("Clip " + printableId(clip->id) + " has no movie that is a regular file (" +
                       clip->playbackURL().filename().string() + "); showing the neutral picture");
    return std::nullopt;
}

void SourceSelector::logClipProblemOnce(const std::string& message) {
    // Evaluations repeat on every state change; the same problem with the same clip is told once.
    if (clipProblemLogged_ == message) {
        return;
    }
    clipProblemLogged_ = message;
    log_.error(message);
}

void SourceSelector::applyLoopStyle(const std::optional<ClipMetadata>& clip) {
    if (clip && (clip->loopStyle == "lag" || clip->loopStyle == "freeze")) {
        clipPlayer_->configureLag(LagConfig::load(),
                                  ClipPlayer::framesForDuration(clip->durationSeconds));
    } else {
        clipPlayer_->configureLag(std::nullopt, 1);
    }
}

void SourceSelector::scheduleWorkItem(Slot& slot, Nanos delay, void (SourceSelector::*body)()) {
    cancel(slot);
    slot = std::make_shared<platform::WorkItem>([weak = weak_from_this(), body] {
        if (auto self = weak.lock()) {
            (self.get()->*body)();
        }
    });
    controlQueue_->asyncAfter(delay, slot);
}

void SourceSelector::cancel(Slot& slot) {
    if (slot) {
        slot->cancel();
        slot.reset();
    }
}

// MARK: - Transition cover

void SourceSelector::beginCover(ActiveSource target, Action action) {
    if (!streaming_) {
        snapshot_->setActive(target);
        action();
        return;
    }
    const ActiveSource current = snapshot_->active();
    if (current == target) {
        action();
        return;
    }
    bool hasPicture = false;
    if (current == ActiveSource::Passthrough) {
        hasPicture = !capturer_->latest().picture.empty();
    } else if (current == ActiveSource::Loop) {
        hasPicture = clipPlayer_->hasFrame();
    }
    if (!hasPicture) {
        snapshot_->setActive(target);
        action();
        return;
    }
    snapshot_->startCover(target);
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

void SourceSelector::finishCover() {
    coverCompletion_.reset();
    // The ticks may not have finished the cover (the stream stopped or buffers ran out).
    snapshot_->completeCover();
    runWaitingCoverAction();
}

void SourceSelector::cancelCover() {
    snapshot_->cancelCover();
    cancel(coverCompletion_);
    runWaitingCoverAction();
}

void SourceSelector::runWaitingCoverAction() {
    if (!coverOnSwitched_) {
        return;
    }
    Action action = std::move(*coverOnSwitched_);
    coverOnSwitched_.reset();
    action();
}

}  // namespace velmora::cameraext
