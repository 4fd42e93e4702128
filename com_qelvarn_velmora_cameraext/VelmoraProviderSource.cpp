/*
 * Keeps the one virtual camera published on the host and reacts, on the control queue, to the tray
 * program's notifications, the ghost sentinel's verdicts and the device source's loss and
 * last-stop hooks. create runs start on the caller's thread: heartbeat, first publication (the
 * process aborts if it fails), then the observations and the sentinel. Every closure reaches the
 * provider through a weak pointer and runs on the control queue, so the mutable state is touched
 * only there. Failed publications and losses end in restorePublication, and scheduleRestore queues
 * one doubling retry at a time.
 */
#include "com_qelvarn_velmora_cameraext/VelmoraProviderSource.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

#include "VelmoraShared/CameraNameConfig.h"
#include "VelmoraShared/ExtHeartbeat.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/SerialQueue.h"
#include "platform/VirtualCameraHost.h"

namespace velmora::cameraext {

// The queue takes dependencies_.clock, the member, not the moved-from parameter; this works
// because dependencies_ is declared, and so initialised, before controlQueue_.
VelmoraProviderSource::VelmoraProviderSource(platform::VirtualCameraHost& host,
                                             Dependencies dependencies)
    : host_(host),
      dependencies_(std::move(dependencies)),
      controlQueue_(std::make_unique<platform::SerialQueue>(
          "com.qelvarn.velmora.cameraext.provider.rename", dependencies_.clock)) {}

std::shared_ptr<VelmoraProviderSource> VelmoraProviderSource::create(
    platform::VirtualCameraHost& host, Dependencies dependencies) {
    // Plain new because the constructor is private; start runs only once the shared_ptr owns the
    // object, since its closures need weak_from_this(), which is empty inside the constructor.
    std::shared_ptr<VelmoraProviderSource> source(
        new VelmoraProviderSource(host, std::move(dependencies)));
    source->start();
    return source;
}

void VelmoraProviderSource::start() {
    // The heartbeat is written once per start; the tray program compares this build with the
    // minimum its LiveFX needs.
    const std::string version = dependencies_.bundle.string("CFBundleVersion").value_or("0");
    ExtHeartbeat::beat(dependencies_.suite.get(), version);
    ExtHeartbeat::setStreaming(dependencies_.suite.get(), false);

    std::string error;
    deviceSource_ = publishDevice(CameraNameConfig::load(dependencies_.suite.get()), &error);
    if (!deviceSource_) {
        std::fprintf(stderr, "Failed to add device: %s\n", error.c_str());
        std::abort();
    }

    // Turns a member handler into a closure that runs it only while the provider still lives; the
    // observations already deliver on controlQueue_, so no further hop is needed.
    const auto onQueue = [weak = weak_from_this()](void (VelmoraProviderSource::*handler)()) {
        return [weak, handler] {
            if (const auto self = weak.lock()) {
                ((*self).*handler)();
            }
        };
    };
    nameObserverToken_ =
        DarwinNotifier::observe(DarwinNotifier::cameraNameChangedNotification(), *controlQueue_,
                                onQueue(&VelmoraProviderSource::onCameraNameChanged));
    // Both alive notifications lead to the same handler: they only prove that the tray program is
    // there.
    aliveObserverTokens_.push_back(
        DarwinNotifier::observe(DarwinNotifier::stateChangedNotification(), *controlQueue_,
                                onQueue(&VelmoraProviderSource::onAppSignal)));
    aliveObserverTokens_.push_back(
        DarwinNotifier::observe(DarwinNotifier::liveFXChangedNotification(), *controlQueue_,
                                onQueue(&VelmoraProviderSource::onAppSignal)));

    ghostSentinel_ = GhostSentinel::create(
        dependencies_.appBundleID, *controlQueue_,
        [weak = weak_from_this()](GhostRule::Verdict verdict, int streak) {
            if (const auto self = weak.lock()) {
                self->handleGhostVerdict(verdict, streak);
            }
        },
        dependencies_.ghostLocations);
    ghostSentinel_->start(dependencies_.ghostCheckInterval);
}

VelmoraProviderSource::~VelmoraProviderSource() {
    // Nothing of the provider runs any more: every closure holds it weakly, and whatever ran
    // before finished before the last owner let go.
    DarwinNotifier::remove(nameObserverToken_);
    for (auto& token : aliveObserverTokens_) {
        DarwinNotifier::remove(token);
    }
    ghostSentinel_.reset();
    if (restoreRetry_) {
        restoreRetry_->cancel();
    }
    withdrawDevice();
    if (controlQueue_->isCurrent()) {
        // The last owner let go while work on the control queue held the provider. A queue
        // cannot join its own thread: another thread takes it down once this work returns.
        std::thread([queue = std::move(controlQueue_)]() mutable { queue.reset(); }).detach();
    }
}

// One sync reads all four values, so they come from the same moment on the control queue.
VelmoraProviderSource::Snapshot VelmoraProviderSource::snapshot() {
    Snapshot snapshot;
    controlQueue_->sync([&] {
        snapshot.isGhosted = isGhosted_;
        if (deviceSource_) {
            snapshot.publishedName = deviceSource_->displayName();
        }
        snapshot.pendingName = pendingName_;
        snapshot.streak = ghostSentinel_ ? ghostSentinel_->streak() : 0;
    });
    return snapshot;
}

std::shared_ptr<VelmoraDeviceSource> VelmoraProviderSource::deviceSource() {
    std::shared_ptr<VelmoraDeviceSource> source;
    controlQueue_->sync([&] { source = deviceSource_; });
    return source;
}

std::shared_ptr<VelmoraDeviceSource> VelmoraProviderSource::publishDevice(const std::string& name,
                                                                          std::string* error) {
    // The hooks are set before addTo, so a start, stop or loss arriving right after publication
    // already finds them.
    auto source = VelmoraDeviceSource::create(name, dependencies_.device);
    // The deferred-rename hook: called on the thread of the last stop.
    source->setOnStoppedStreaming([weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            // The rename itself must run on the control queue, where pendingName_ lives; the outer
            // lock only skips the hop once the provider is gone.
            self->controlQueue_->async([weak] {
                if (const auto provider = weak.lock()) {
                    provider->applyPendingName();
                }
            });
        }
    });
    // The lost source is held weakly, so a queued loss keeps no old device source alive;
    // onDeviceLost compares it with the current one.
    source->setOnLost([weak = weak_from_this(), lost = std::weak_ptr<VelmoraDeviceSource>(source)](
                          const std::string& reason) {
        if (const auto self = weak.lock()) {
            self->controlQueue_->async([weak, lost, reason] {
                const auto provider = weak.lock();
                const auto source = lost.lock();
                if (provider && source) {
                    provider->onDeviceLost(source, reason);
                }
            });
        }
    });
    // The unpublished source is dropped, with its frame producer stopped first.
    if (!source->addTo(host_, error)) {
        source->frameProducer().stop();
        return nullptr;
    }
    return source;
}

void VelmoraProviderSource::withdrawDevice() {
    if (!deviceSource_) {
        return;
    }
    // Withdrawing cannot fail here: destroying the published device takes it off the host.
    deviceSource_->removeFromHost();
    deviceSource_->cancelTimer();
    deviceSource_->frameProducer().stop();
    deviceSource_.reset();
}

void VelmoraProviderSource::onCameraNameChanged() {
    // The signal goes first: a ghosted camera is republished with the stored name, after which
    // rename finds that name already in place and only clears any waiting name.
    onAppSignal();
    rename(CameraNameConfig::load(dependencies_.suite.get()));
}

void VelmoraProviderSource::onAppSignal() {
    // A notification proves that the tray program exists.
    if (ghostSentinel_) {
        ghostSentinel_->setStreak(0);
    }
    if (isGhosted_) {
        republish();
    } else {
        restorePublication();
    }
}

void VelmoraProviderSource::rename(const std::string& name) {
    if (isGhosted_ || !deviceSource_) {
        return;
    }
    // Example: streaming as "A", a rename to "B" waits as pending; a rename back to "A" before the
    // last stop clears it, and nothing is replaced.
    if (name == deviceSource_->displayName()) {
        pendingName_.reset();
        return;
    }
    if (isStreaming() || reconnecting_) {
        // Applied after the last stop, or once the device is back.
        pendingName_ = name;
        return;
    }
    pendingName_.reset();
    withdrawDevice();
    std::string error;
    deviceSource_ = publishDevice(name, &error);
    // deviceSource_ is now null; restorePublication later loads the name from the suite again, not
    // the name that failed.
    if (!deviceSource_) {
        platform::Log::defaultLog("Velmora: camera rename failed: " + error);
        scheduleRestore();
    }
}

void VelmoraProviderSource::applyPendingName() {
    if (!pendingName_) {
        return;
    }
    // Cleared before rename, which may set pendingName_ again if a new start came in meanwhile.
    const std::string name = std::move(*pendingName_);
    pendingName_.reset();
    rename(name);
}

bool VelmoraProviderSource::isStreaming() const {
    // The counter can change right after this read, since starts and stops arrive on the host's
    // client queue.
    return deviceSource_ && deviceSource_->streamingCounter() != 0;
}

void VelmoraProviderSource::handleGhostVerdict(GhostRule::Verdict verdict, int streak) {
    // A restore is checked first; a check that neither restores nor ghosts still retries a
    // publication a failed rename or loss left undone.
    if (GhostRule::shouldRestore(verdict, isGhosted_)) {
        republish();
        return;
    }
    if (GhostRule::shouldGhost(streak, isStreaming(), isGhosted_)) {
        platform::Log::defaultLog("Velmora ghost: app absent for " + std::to_string(streak) +
                                  " consecutive checks — unpublishing camera");
        // Ghosting ends any reconnect and retry: the camera stays withdrawn until a notification
        // or check republishes it, and the delay starts again from 2 s.
        withdrawDevice();
        pendingName_.reset();
        isGhosted_ = true;
        reconnecting_ = false;
        if (restoreRetry_) {
            restoreRetry_->cancel();
            restoreRetry_.reset();
        }
        restoreDelay_ = kRepublishRetryDelay;
        if (dependencies_.suite) {
            dependencies_.suite->set(kGhostedAtKey, dependencies_.clock->wallSeconds());
        }
        return;
    }
    restorePublication();
}

void VelmoraProviderSource::republish() {
    if (!isGhosted_) {
        return;
    }
    std::string error;
    auto source = publishDevice(CameraNameConfig::load(dependencies_.suite.get()), &error);
    // No retry is queued here: the camera stays ghosted, and the next notification or check tries
    // again.
    if (!source) {
        platform::Log::defaultLog("Velmora ghost: addDevice failed: " + error);
        return;
    }
    deviceSource_ = std::move(source);
    isGhosted_ = false;
    if (dependencies_.suite) {
        dependencies_.suite->remove(kGhostedAtKey);
    }
    platform::Log::defaultLog("Velmora ghost: camera republished");
}

void VelmoraProviderSource::restorePublication() {
    // Only after a rename could not add its new device or the host lost it: not withdrawn, yet
    // nothing published.
    if (isGhosted_) {
        return;
    }
    // After a loss the same device source is kept; only its device is added again.
    if (reconnecting_ && deviceSource_) {
        reconnect();
        return;
    }
    if (deviceSource_) {
        return;
    }
    // Also reached from a notification, so the queued retry is dropped to keep only one pending.
    if (restoreRetry_) {
        restoreRetry_->cancel();
        restoreRetry_.reset();
    }
    std::string error;
    deviceSource_ = publishDevice(CameraNameConfig::load(dependencies_.suite.get()), &error);
    if (!deviceSource_) {
        // Failed tries during a reconnect are not logged, one line per try would repeat every 2 s.
        if (!reconnecting_) {
            platform::Log::defaultLog("Velmora: camera rename failed: " + error);
        }
        scheduleRestore();
        return;
    }
    if (reconnecting_) {
        platform::Log::defaultLog("Velmora: camera published again");
        reconnecting_ = false;
        // onDeviceLost uses this time to tell a quick relapse from an ordinary loss.
        publishedAgainAt_ = dependencies_.clock->now();
    }
    restoreDelay_ = kRepublishRetryDelay;
}

void VelmoraProviderSource::reconnect() {
    // The device source and its producer stay as they are; only their device is added again.
    if (restoreRetry_) {
        restoreRetry_->cancel();
        restoreRetry_.reset();
    }
    std::string error;
    if (!deviceSource_->addTo(host_, &error)) {
        scheduleRestore();
        return;
    }
    platform::Log::defaultLog("Velmora: camera published again");
    reconnecting_ = false;
    publishedAgainAt_ = dependencies_.clock->now();
    restoreDelay_ = kRepublishRetryDelay;
    // Renames waited while reconnecting_ was set; the newest one is applied now.
    applyPendingName();
}

void VelmoraProviderSource::onDeviceLost(const std::shared_ptr<VelmoraDeviceSource>& lost,
                                         const std::string& reason) {
    if (isGhosted_ || (deviceSource_ && lost != deviceSource_)) {
        return;  // withdrawn meanwhile, or an older device already replaced
    }
    platform::Log::defaultLog("Velmora: lost the camera's PipeWire connection (" + reason +
                              "); publishing it again once PipeWire answers");
    if (deviceSource_) {
        deviceSource_->removeFromHost();
    }
    reconnecting_ = true;
    const platform::Nanos now = dependencies_.clock->now();
    // Example: added again at 0.25 s and lost at 1 s (0.75 s apart) waits 250 ms, the next such
    // loss 500 ms, then 1 s, then 2 s at most; a loss more than 2 s after being added again resets
    // the wait and tries at once.
    if (publishedAgainAt_ && now - *publishedAgainAt_ < kReconnectRetryLimit) {
        // Lost again right after it was published again (a PipeWire that takes connections and
        // drops them): the next try waits, longer each time, instead of coming at once.
        restoreDelay_ = lostAgainDelay_;
        lostAgainDelay_ = std::min(lostAgainDelay_ * 2, kReconnectRetryLimit);
        scheduleRestore();
        return;
    }
    lostAgainDelay_ = kReconnectRetryDelay;
    restoreDelay_ = kReconnectRetryDelay;
    restorePublication();
}

void VelmoraProviderSource::scheduleRestore() {
    if (restoreRetry_) {
        restoreRetry_->cancel();
    }
    // The item clears restoreRetry_ before restorePublication, which may queue a new one.
    restoreRetry_ = std::make_shared<platform::WorkItem>([weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->restoreRetry_.reset();
            self->restorePublication();
        }
    });
    controlQueue_->asyncAfter(restoreDelay_, restoreRetry_);
    // The cap follows reconnecting_ at scheduling time: 250 ms, 500 ms, 1 s, 2 s after a loss; 2,
    // 4, 8, 16, 32, 60 s otherwise.
    restoreDelay_ =
        std::min(restoreDelay_ * 2, reconnecting_ ? kReconnectRetryLimit : kRepublishRetryLimit);
}

}  // namespace velmora::cameraext
