/*
 * Runs the lifecycle's evaluation as a chain of main-queue steps. evaluate refreshes the
 * installer's status and waits; checkOccupied runs the camera-busy test on the background queue;
 * checkPendingRestart or checkPublished confirms that the enabled daemon publishes its camera;
 * decideUpdate compares builds. Each step gets the shared MainTask, and callbacks return early
 * when the lifecycle is gone and, in most steps, when the task was cancelled. finish clears
 * evaluating_ so the next evaluate can run. An applied update is followed by watchInstallOutcome,
 * which turns the installer's next settled status into a lifecycle state.
 */
#include "Velmora/extension/ExtensionLifecycle.h"

#include <limits>
#include <stdexcept>

#include "Velmora/core/model/NumericCompare.h"
#include "Velmora/extension/SystemFacts.h"
#include "Velmora/extension/VirtualCameraProbe.h"
#include "VelmoraShared/AppFlavor.h"
#include "VelmoraShared/AppGroup.h"
#include "VelmoraShared/ExtHeartbeat.h"

namespace velmora {

namespace {

using namespace std::chrono_literals;
using InstallerKind = ExtensionInstaller::Status::Kind;
using Kind = ExtensionLifecycle::State::Kind;

// Pause after refreshStatus before the steps read the installer's status and records.
constexpr auto kRefreshWait = 1200ms;
// Pause between the two published tests in checkPublished.
constexpr auto kPublishedRetryWait = 2s;
// Delay before each re-evaluation scheduled by markRestartNeeded.
constexpr auto kRecheckDelay = 3s;
constexpr const char* kDidCompleteOnboarding = "didCompleteOnboarding";

}  // namespace

ExtensionLifecycle::State ExtensionLifecycle::State::updatePending(std::string available) {
    State s(Kind::UpdatePending);
    s.available_ = std::move(available);
    return s;
}

ExtensionLifecycle::State ExtensionLifecycle::State::updatePendingUrgent(std::string available) {
    State s(Kind::UpdatePendingUrgent);
    s.available_ = std::move(available);
    return s;
}

// Only members left empty are replaced; the defaults domain is the bundle's identifier, or
// AppFlavor::base() when the bundle has none.
ExtensionLifecycle::Config ExtensionLifecycle::withSystemDefaults(Config config) {
    if (!config.userDefaults) {
        config.userDefaults =
            platform::Defaults::open(config.bundle.identifier().value_or(AppFlavor::base()));
    }
    if (!config.appGroupDefaults) {
        config.appGroupDefaults = AppGroup::defaults();
    }
    if (!config.secondsSinceBoot) {
        config.secondsSinceBoot = &SystemFacts::secondsSinceBoot;
    }
    if (!config.isVirtualCameraInUse) {
        config.isVirtualCameraInUse = [] { return VirtualCameraProbe::isVirtualCameraInUse(); };
    }
    return config;
}

ExtensionLifecycle::ExtensionLifecycle(ExtensionInstaller& installer, MainQueue& mainQueue,
                                       platform::SerialQueue& background, Config config,
                                       QObject* parent)
    : QObject(parent),
      installer_(installer),
      mainQueue_(mainQueue),
      background_(background),
      config_(std::move(config)),
      // The busy test runs on the installer's request queue too: it touches only the heartbeat
      // suite and the device test, never a field of the lifecycle.
      cameraBusy_([suite = config_.appGroupDefaults, inUse = config_.isVirtualCameraInUse] {
          // Busy means the daemon's heartbeat reports streaming or another program uses the
          // camera; a streaming heartbeat short-circuits the device test.
          return ExtHeartbeat::isStreaming(suite.get()) || inUse();
      }),
      bundledVersion_(installer.bundledExtensionVersion().value_or("0")),
      urgent_(config_.bundle.boolean("VMExtensionUpdateUrgent").value_or(false)) {
    // cameraBusy_ has already captured the empty function, but throwing here keeps it from ever
    // reaching the installer.
    if (!config_.isVirtualCameraInUse) {
        throw std::invalid_argument("ExtensionLifecycle needs a camera-in-use test");
    }
    // The installer calls this on its request queue, which is why cameraBusy_ captures copies of
    // config members and not this.
    installer_.setShouldDeferReplacement(cameraBusy_);
}

// Stops the outcome watch and cancels the running evaluation and any pending recheck.
ExtensionLifecycle::~ExtensionLifecycle() {
    stopWatching();
    if (evaluation_) {
        evaluation_->cancel();
    }
    if (restartRecheck_) {
        restartRecheck_->cancel();
    }
}

// MARK: - Evaluation

void ExtensionLifecycle::evaluate(bool isRecheck) {
    // Without defaults or without the onboarding flag, nothing is evaluated.
    if (!config_.userDefaults || !config_.userDefaults->boolValue(kDidCompleteOnboarding)) {
        return;
    }
    const auto installerKind = installer_.status().kind();
    // Skipped while the installer is requesting or awaits approval or relocation; a later evaluate
    // call must start it again.
    if (installerKind == InstallerKind::Requesting ||
        installerKind == InstallerKind::NeedsApproval ||
        installerKind == InstallerKind::NeedsRelocation) {
        return;
    }
    // A call while an evaluation runs is dropped; finish() clears the flag.
    if (evaluating_) {
        return;
    }
    evaluating_ = true;
    // A new evaluation replaces any scheduled recheck.
    if (restartRecheck_) {
        restartRecheck_->cancel();
        restartRecheck_.reset();
    }
    // Only a recheck keeps counting attempts, so an ordinary evaluation grants a fresh set of
    // kMaxRestartRechecks.
    if (!isRecheck) {
        restartRecheckAttempts_ = 0;
    }
    evaluation_ = std::make_shared<MainTask>(mainQueue_);
    auto task = evaluation_;
    // Even the first step is posted to the main queue, so evaluate returns before any work starts.
    mainQueue_.async([guard = guarded(), task] {
        if (!guard || task->isCancelled()) {
            return;
        }
        guard->installer_.refreshStatus();
        task->sleep(kRefreshWait, [guard, task] {
            if (guard) {
                guard->checkOccupied(task);
            }
        });
    });
}

void ExtensionLifecycle::checkOccupied(const std::shared_ptr<MainTask>& task) {
    // The busy test blocks, so it runs on the background queue and its result comes back through
    // the task.
    task->await<bool>(background_, cameraBusy_, [guard = guarded(), task](bool occupied) {
        if (!guard) {
            return;
        }
        guard->setCameraOccupied(occupied);
        guard->checkPendingRestart(task);
    });
}

void ExtensionLifecycle::checkPendingRestart(const std::shared_ptr<MainTask>& task) {
    // Only WillCompleteAfterReboot needs the restart check; any other status goes straight to the
    // published test.
    if (installer_.status().kind() != InstallerKind::WillCompleteAfterReboot) {
        checkPublished(task);
        return;
    }
    installer_.isVirtualCameraPublishedAsync([guard = guarded(), task](bool published) {
        if (!guard || task->isCancelled()) {
            return;
        }
        // Still unpublished: the restart stays needed and a recheck is scheduled, up to the
        // attempt limit.
        if (!published) {
            guard->markRestartNeeded(true);
            guard->finish();
            return;
        }
        guard->installer_.clearRestartPendingIfPublished();
        guard->checkPublished(task);
    });
}

void ExtensionLifecycle::checkPublished(const std::shared_ptr<MainTask>& task) {
    const auto activated = installer_.records().activatedVersion;
    // No activated build means there is nothing to compare, reported as Healthy.
    if (!activated) {
        setState(Kind::Healthy);
        finish();
        return;
    }
    // Runs after the retry wait; a second miss logs and marks a restart needed with a recheck.
    auto onSecondTest = [guard = guarded(), task, version = *activated](bool published) {
        if (!guard || task->isCancelled()) {
            return;
        }
        if (!published) {
            guard->log_.error("Engine " + version +
                              " enabled but camera not published — restart needed");
            guard->markRestartNeeded(true);
            guard->finish();
            return;
        }
        guard->decideUpdate(version);
    };
    // First test; a miss waits kPublishedRetryWait and runs onSecondTest, so a camera that shows
    // up late is not taken as missing.
    installer_.isVirtualCameraPublishedAsync(
        [guard = guarded(), task, version = *activated, onSecondTest](bool published) {
            if (!guard || task->isCancelled()) {
                return;
            }
            if (published) {
                guard->decideUpdate(version);
                return;
            }
            task->sleep(kPublishedRetryWait, [guard, onSecondTest] {
                if (guard) {
                    guard->installer_.isVirtualCameraPublishedAsync(onSecondTest);
                }
            });
        });
}

void ExtensionLifecycle::decideUpdate(const std::string& activated) {
    // A result of zero or less (bundled build not above the activated one) needs no update and
    // reports Healthy.
    if (NumericCompare::compare(bundledVersion_, activated) <= 0) {
        setState(Kind::Healthy);
        finish();
        return;
    }
    // An unknown boot time becomes the largest double, so it never counts as a fresh boot.
    const auto sinceBoot = config_.secondsSinceBoot ? config_.secondsSinceBoot() : std::nullopt;
    // Example: 600 seconds since boot is under 900, a fresh boot; 1200 is not.
    const bool freshBoot =
        sinceBoot.value_or(std::numeric_limits<double>::max()) < kFreshBootSeconds;
    // An occupied camera always defers the update; otherwise a fresh boot or an urgent build
    // applies it now.
    if (!cameraOccupied_ && (freshBoot || urgent_)) {
        log_.info("Applying engine update " + activated + " → " + bundledVersion_ +
                  " (freshBoot: " + (freshBoot ? "1" : "0") + ")");
        setState(Kind::Updating);
        installer_.activate(false);
        watchInstallOutcome();
    } else {
        // The update stays pending for the user, marked urgent when the bundle flags it.
        setState(pendingState());
    }
    // The evaluation ends here even after starting an activation; its outcome arrives through
    // watchInstallOutcome.
    finish();
}

void ExtensionLifecycle::finish() {
    evaluation_.reset();
    evaluating_ = false;
}

void ExtensionLifecycle::markRestartNeeded(bool scheduleRecheck) {
    setState(Kind::RestartNeeded);
    // Cancelling any earlier recheck first keeps at most one pending.
    if (restartRecheck_) {
        restartRecheck_->cancel();
        restartRecheck_.reset();
    }
    // After six scheduled rechecks, further calls only set the state until a non-recheck evaluate
    // resets the count.
    if (!scheduleRecheck || restartRecheckAttempts_ >= kMaxRestartRechecks) {
        return;
    }
    ++restartRecheckAttempts_;
    restartRecheck_ = std::make_shared<platform::WorkItem>([guard = guarded()] {
        if (guard) {
            guard->evaluate(true);
        }
    });
    mainQueue_.asyncAfter(kRecheckDelay, restartRecheck_);
}

// MARK: - Applying an update

void ExtensionLifecycle::applyUpdateNow() {
    // cameraOccupied_ is only as fresh as the last evaluation's busy test.
    if (cameraOccupied_) {
        return;
    }
    setState(Kind::Updating);
    installer_.activate(false);
    watchInstallOutcome();
}

void ExtensionLifecycle::watchInstallOutcome() {
    // Replaces any earlier watch, so only one is live.
    stopWatching();
    auto alive = std::make_shared<bool>(true);
    outcomeWatchAlive_ = alive;
    // Statuses are delivered on the main queue, each as it was when it changed, the current one
    // first.
    auto deliver = [this, alive](ExtensionInstaller::Status status) {
        // The status is copied when it changes and handled later on the main queue, so
        // onInstallerStatus never runs inside the installer's emit.
        mainQueue_.async([guard = guarded(), alive, status = std::move(status)] {
            if (guard && *alive) {
                guard->onInstallerStatus(status);
            }
        });
    };
    outcomeWatch_ = connect(&installer_, &ExtensionInstaller::statusChanged, this,
                            [this, deliver] { deliver(installer_.status()); });
    // Delivers the current status too, in case the installer settled before the connection
    // existed.
    deliver(installer_.status());
}

void ExtensionLifecycle::stopWatching() {
    disconnect(outcomeWatch_);
    outcomeWatch_ = {};
    if (outcomeWatchAlive_) {
        *outcomeWatchAlive_ = false;
        outcomeWatchAlive_.reset();
    }
}

void ExtensionLifecycle::onInstallerStatus(const ExtensionInstaller::Status& status) {
    // Only settled outcomes end the watch; the other kinds, Uninstalled included, leave it
    // running.
    switch (status.kind()) {
        case InstallerKind::WillCompleteAfterReboot:
            stopWatching();
            setState(Kind::RestartNeeded);
            break;
        case InstallerKind::Installed:
            stopWatching();
            setState(Kind::Healthy);
            // A finished install is evaluated again from scratch, which can still find a restart
            // needed.
            evaluate(false);
            break;
        case InstallerKind::BlockedByPolicy:
        case InstallerKind::Failed:
            stopWatching();
            // A refused or failed activation falls back to the pending update state.
            setState(pendingState());
            break;
        case InstallerKind::Idle:
        case InstallerKind::Requesting:
        case InstallerKind::NeedsApproval:
        case InstallerKind::NeedsRelocation:
        case InstallerKind::Uninstalled:
            break;
    }
}

// MARK: - Helpers

ExtensionLifecycle::State ExtensionLifecycle::pendingState() const {
    return urgent_ ? State::updatePendingUrgent(bundledVersion_)
                   : State::updatePending(bundledVersion_);
}

void ExtensionLifecycle::setState(State state) {
    // Equal states emit nothing, so repeated evaluations with the same verdict do not notify
    // listeners.
    if (state == state_) {
        return;
    }
    state_ = std::move(state);
    emit stateChanged();
}

void ExtensionLifecycle::setCameraOccupied(bool occupied) {
    if (occupied == cameraOccupied_) {
        return;
    }
    cameraOccupied_ = occupied;
    emit cameraOccupiedChanged();
}

}  // namespace velmora
