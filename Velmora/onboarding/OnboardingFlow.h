#pragma once

#include <QObject>

#include <functional>
#include <memory>

#include "Velmora/extension/ExtensionInstaller.h"
#include "platform/Clock.h"

namespace velmora {

class MainQueue;
class MainTask;

namespace platform {
class Defaults;
}

// The first run's waits.
struct OnboardingTimings {
    platform::Nanos pollInterval = std::chrono::milliseconds(1500);
    platform::Nanos installedDwell = std::chrono::milliseconds(800);
    platform::Nanos slowHintAfter = std::chrono::seconds(10);
    platform::Nanos allowSkipAfter = std::chrono::seconds(20);  // after the note
};

// The first run's progress: the step shown (0 welcome, 1 camera access, 2 install, 3 choose the
// camera), moving only forward, one step at a time, and never past the last; while step 2 is
// shown a poller that refreshes the installer every 1.5 s and moves on 0.8 s after it found the
// daemon installed; and the slow-install timers of a pending request (the note after 10 s,
// skipping allowed 20 s later), restarted by each real change of the installer's status.
// complete() on the last step stores "didCompleteOnboarding" = true and runs the finish action.
//
// start() begins at step 0 (each showing of the flow, a replay included); stop() ends the timers.
// Home queue: the main thread; timings run on the main queue's clock. The installer, the main
// queue and the defaults must outlive the flow.
class OnboardingFlow final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kDidCompleteOnboarding = "didCompleteOnboarding";

    using Timings = OnboardingTimings;

    OnboardingFlow(ExtensionInstaller& installer, MainQueue& mainQueue,
                   std::shared_ptr<platform::Defaults> userDefaults, std::function<void()> onFinish,
                   Timings timings = {}, QObject* parent = nullptr);
    ~OnboardingFlow() override;

    [[nodiscard]] int step() const { return step_; }
    [[nodiscard]] bool showSlowHint() const { return showSlowHint_; }
    [[nodiscard]] bool allowSkipDuringSetup() const { return allowSkip_; }
    [[nodiscard]] bool running() const { return running_; }

    void start();
    void stop();
    // Moves on from `fromStep` when it is the step shown and not the last: a second press made
    // for a step already left (during the cross-fade, or after the poller moved on) does nothing.
    void advance(int fromStep);
    // "Get started": only on the last step.
    void complete();

signals:
    void stepChanged();
    void hintsChanged();

private:
    void setStep(int step);
    void setHints(bool slowHint, bool allowSkip);
    void restartPoller();
    void poll(const std::shared_ptr<MainTask>& task);
    void restartTimers();

    ExtensionInstaller& installer_;
    MainQueue& mainQueue_;
    const std::shared_ptr<platform::Defaults> userDefaults_;
    const std::function<void()> onFinish_;
    const Timings timings_;

    bool running_ = false;
    int step_ = 0;
    bool showSlowHint_ = false;
    bool allowSkip_ = false;
    std::shared_ptr<MainTask> poller_;
    std::shared_ptr<MainTask> timers_;
};

}  // namespace velmora
