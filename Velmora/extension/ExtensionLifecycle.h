#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Velmora/extension/ExtensionInstaller.h"
#include "Velmora/runtime/MainQueue.h"
#include "Velmora/runtime/MainTask.h"
#include "platform/Bundle.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/SerialQueue.h"

namespace velmora {

// Whether the running camera daemon is the bundled one, without the pending build. Declared once,
// in a namespace of its own, so that QML reads it by name (LifecycleState.…).
namespace lifecyclestate {
Q_NAMESPACE
enum class LifecycleState { UpdatePending, UpdatePendingUrgent, Healthy, RestartNeeded, Updating };
Q_ENUM_NS(LifecycleState)
}  // namespace lifecyclestate
using lifecyclestate::LifecycleState;

// Decides what happens between the camera daemon the system runs and the newer one carried in the
// program's bundle: it detects a pending engine update and applies it at once when that cannot
// disturb a call (shortly after the system started, or for a build flagged urgent, and never while
// a client streams the virtual camera), otherwise leaves it pending for the user; and it detects
// that a restart is needed because the enabled daemon does not publish its camera. Nothing happens
// before the user has finished the first-run flow ("didCompleteOnboarding").
//
// Home queue: the main thread. The camera-busy test and the published tests run on the background
// queue. The installer, the main queue and the background queue must outlive the lifecycle.
class ExtensionLifecycle final : public QObject {
    Q_OBJECT
    Q_PROPERTY(velmora::ExtensionLifecycle::State state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool cameraOccupied READ cameraOccupied NOTIFY cameraOccupiedChanged)
    Q_PROPERTY(QString bundledVersion READ bundledVersionText CONSTANT)

public:
    class State {
    public:
        using Kind = LifecycleState;

        State(Kind kind = Kind::Healthy) : kind_(kind) {}  // NOLINT: a case converts implicitly
        static State updatePending(std::string available);
        static State updatePendingUrgent(std::string available);

        [[nodiscard]] Kind kind() const { return kind_; }
        // The build waiting to be applied; empty unless an update is pending.
        [[nodiscard]] const std::string& available() const { return available_; }

        bool operator==(const State&) const = default;

    private:
        Kind kind_;
        std::string available_;
    };

    struct Config {
        // The program's bundle; its Info.json "VMExtensionUpdateUrgent" flags an urgent build.
        platform::Bundle bundle = platform::Bundle::main();
        // The program's own defaults, holding "didCompleteOnboarding".
        std::shared_ptr<platform::Defaults> userDefaults;
        // The App Group suite holding the daemon's heartbeat (its streaming flag).
        std::shared_ptr<platform::Defaults> appGroupDefaults;
        // Blocking test whether the virtual camera exists and another program uses it; any thread.
        std::function<bool()> isVirtualCameraInUse;
        // Seconds since the system started; none when unknown (never a fresh boot then).
        std::function<std::optional<double>()> secondsSinceBoot;
    };

    // Fills the members of a config left empty with the real system's (the program's defaults
    // domain, the App Group suite, the boot time, the PipeWire test of our camera node running).
    static Config withSystemDefaults(Config config);

    // Installs the camera-busy test as the installer's replacement guard. Starts nothing.
    // Throws std::invalid_argument when `isVirtualCameraInUse` is missing.
    ExtensionLifecycle(ExtensionInstaller& installer, MainQueue& mainQueue,
                       platform::SerialQueue& background, Config config, QObject* parent = nullptr);
    ~ExtensionLifecycle() override;

    static constexpr double kFreshBootSeconds = 900.0;
    static constexpr int kMaxRestartRechecks = 6;

    [[nodiscard]] const State& state() const { return state_; }
    [[nodiscard]] bool cameraOccupied() const { return cameraOccupied_; }
    [[nodiscard]] const std::string& bundledVersion() const { return bundledVersion_; }
    [[nodiscard]] QString bundledVersionText() const {
        return QString::fromStdString(bundledVersion_);
    }
    [[nodiscard]] bool urgent() const { return urgent_; }

    // Starts one evaluation and returns; the verdict arrives later through state and
    // cameraOccupied. A call while one runs is dropped.
    Q_INVOKABLE void evaluate(bool isRecheck = false);
    // Applies the bundled daemon now, unless the camera was found occupied.
    Q_INVOKABLE void applyUpdateNow();

signals:
    void stateChanged();
    void cameraOccupiedChanged();

private:
    void setState(State state);
    void setCameraOccupied(bool occupied);
    [[nodiscard]] State pendingState() const;
    void markRestartNeeded(bool scheduleRecheck);
    void watchInstallOutcome();
    void stopWatching();
    void onInstallerStatus(const ExtensionInstaller::Status& status);

    // The evaluation's steps, in order; each ends by finish() or hands over to the next.
    void checkOccupied(const std::shared_ptr<MainTask>& task);
    void checkPendingRestart(const std::shared_ptr<MainTask>& task);
    void checkPublished(const std::shared_ptr<MainTask>& task);
    void decideUpdate(const std::string& activated);
    void finish();

    [[nodiscard]] QPointer<ExtensionLifecycle> guarded() {
        return QPointer<ExtensionLifecycle>(this);
    }

    ExtensionInstaller& installer_;
    MainQueue& mainQueue_;
    platform::SerialQueue& background_;
    const Config config_;
    const platform::Log log_{"com.qelvarn.velmora", "ExtensionLifecycle"};
    const std::function<bool()> cameraBusy_;

    State state_;
    bool cameraOccupied_ = false;
    const std::string bundledVersion_;
    const bool urgent_;
    QMetaObject::Connection outcomeWatch_;
    std::shared_ptr<bool> outcomeWatchAlive_;  // cleared with the watch: queued deliveries drop
    bool evaluating_ = false;
    std::shared_ptr<MainTask> evaluation_;  // the running evaluation, so that teardown ends it
    std::shared_ptr<platform::WorkItem> restartRecheck_;
    int restartRecheckAttempts_ = 0;
};

}  // namespace velmora
