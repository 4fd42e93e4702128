/*
 * Holds the first run's step and runs two kinds of main-queue work behind it. start() resets to
 * step 0 and arms both kinds; advance() moves one step forward and re-arms the poller, which
 * exists only while the install step is shown; the installer's statusChanged re-arms the
 * slow-install timers while running. Each is a MainTask held in a shared_ptr that is cancelled and
 * dropped before being replaced or on stop(). Every delayed callback checks a QPointer guard, so a
 * callback that comes after the flow is destroyed does nothing.
 */
#include "Velmora/onboarding/OnboardingFlow.h"

#include <QPointer>

#include <utility>

#include "Velmora/onboarding/OnboardingCards.h"
#include "Velmora/runtime/MainTask.h"
#include "platform/Defaults.h"

namespace velmora {

namespace {

using Kind = ExtensionInstaller::Status::Kind;
// The step whose card waits for the camera extension; the poller runs only while it is shown.
constexpr int kInstallStep = 2;

}  // namespace

OnboardingFlow::OnboardingFlow(ExtensionInstaller& installer, MainQueue& mainQueue,
                               std::shared_ptr<platform::Defaults> userDefaults,
                               std::function<void()> onFinish, Timings timings, QObject* parent)
    : QObject(parent),
      installer_(installer),
      mainQueue_(mainQueue),
      userDefaults_(std::move(userDefaults)),
      onFinish_(std::move(onFinish)),
      timings_(timings) {
    // Only a real change restarts the timers: the installer announces nothing else.
    connect(&installer_, &ExtensionInstaller::statusChanged, this, [this] {
        // Only while running: a status change before start() or after stop() arms no timers.
        if (running_) {
            restartTimers();
        }
    });
}

OnboardingFlow::~OnboardingFlow() {
    // Cancels both tasks so their pending sleeps do not keep the flow's work going.
    stop();
}

void OnboardingFlow::start() {
    // A replay first drops the previous run's tasks, so two pollers or timer chains never run at
    // once.
    stop();
    running_ = true;
    // setStep only signals a real change: a first start at step 0 emits nothing, a replay after
    // step 3 emits stepChanged.
    setStep(0);
    restartPoller();
    restartTimers();
}

void OnboardingFlow::stop() {
    running_ = false;
    // Pointers to both members, so each gets the same cancel-and-reset.
    for (auto* task : {&poller_, &timers_}) {
        if (*task) {
            (*task)->cancel();
            task->reset();
        }
    }
}

void OnboardingFlow::advance(int fromStep) {
    // For example, while step 2 is shown, a late advance(1) does nothing, and advance(3) on the
    // last step does nothing either.
    if (!running_ || fromStep != step_ || step_ >= OnboardingCards::kLastStep) {
        return;
    }
    setStep(step_ + 1);
    // Entering step 2 creates the poller; leaving it cancels it.
    restartPoller();
}

void OnboardingFlow::complete() {
    if (!running_ || step_ != OnboardingCards::kLastStep) {
        return;
    }
    // With no defaults store nothing is recorded, yet the finish action still runs.
    if (userDefaults_) {
        userDefaults_->set(kDidCompleteOnboarding, true);
    }
    // Stopped before the finish action runs, so it sees running() false, and a start() it makes is
    // not undone afterwards.
    stop();
    if (onFinish_) {
        onFinish_();
    }
}

void OnboardingFlow::restartPoller() {
    if (poller_) {
        poller_->cancel();
        poller_.reset();
    }
    if (step_ != kInstallStep) {
        return;
    }
    poller_ = std::make_shared<MainTask>(mainQueue_);
    // The first poll runs at once, not after an interval.
    poll(poller_);
}

void OnboardingFlow::poll(const std::shared_ptr<MainTask>& task) {
    // Ending here schedules no further sleep, so the chain stops.
    if (task->isCancelled() || step_ != kInstallStep) {
        return;
    }
    const QPointer<OnboardingFlow> guard(this);
    switch (installer_.status().kind()) {
        case Kind::Installed:
            // Installed: wait installedDwell (0.8 s by default), then advance only if still
            // installed; otherwise resume polling.
            task->sleep(timings_.installedDwell, [guard, task] {
                if (!guard || guard->step_ != kInstallStep) {
                    return;
                }
                if (guard->installer_.status().kind() == Kind::Installed) {
                    guard->advance(kInstallStep);
                    return;
                }
                guard->poll(task);
            });
            return;
        case Kind::WillCompleteAfterReboot:
            // Polling ends here; only a later restartPoller (from start or advance) resumes it.
            return;
        default:
            // Any other status: ask the installer for a fresh one, then poll again after
            // pollInterval (1.5 s by default).
            installer_.refreshStatus();
            task->sleep(timings_.pollInterval, [guard, task] {
                if (guard) {
                    guard->poll(task);
                }
            });
            return;
    }
}

void OnboardingFlow::restartTimers() {
    if (timers_) {
        timers_->cancel();
        timers_.reset();
    }
    // Cleared on each restart, so a status that leaves Requesting hides the note and withdraws
    // skipping.
    setHints(false, false);
    if (installer_.status().kind() != Kind::Requesting) {
        return;
    }
    timers_ = std::make_shared<MainTask>(mainQueue_);
    const QPointer<OnboardingFlow> guard(this);
    auto task = timers_;
    // Two stages, each checking again that the request is still pending: with the defaults, the
    // note after 10 s, skipping 20 s later, 30 s after the restart.
    task->sleep(timings_.slowHintAfter, [guard, task] {
        if (!guard || guard->installer_.status().kind() != Kind::Requesting) {
            return;
        }
        guard->setHints(true, false);
        task->sleep(guard->timings_.allowSkipAfter, [guard] {
            if (guard && guard->installer_.status().kind() == Kind::Requesting) {
                guard->setHints(true, true);
            }
        });
    });
}

void OnboardingFlow::setStep(int step) {
    if (step == step_) {
        return;
    }
    step_ = step;
    emit stepChanged();
}

void OnboardingFlow::setHints(bool slowHint, bool allowSkip) {
    // No signal when neither flag changes.
    if (slowHint == showSlowHint_ && allowSkip == allowSkip_) {
        return;
    }
    showSlowHint_ = slowHint;
    allowSkip_ = allowSkip;
    emit hintsChanged();
}

}  // namespace velmora
