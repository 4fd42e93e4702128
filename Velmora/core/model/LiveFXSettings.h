#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "Velmora/core/loop/LoopStyle.h"
#include "Velmora/core/model/ToastEvent.h"
#include "Velmora/core/telemetry/Telemetry.h"
#include "VelmoraShared/LiveFXConfig.h"
#include "VelmoraShared/LiveFXEffect.h"
#include "platform/Defaults.h"

namespace velmora {

class ExtensionServices;
class RecordingEngine;
class StatePublisher;

// The LiveFX effects and the stored settings: the effect, its intensity and the transition cover
// in the App Group suite, the virtual camera's name there too, and the loop style for new
// recordings in the program's own defaults. Every stored change of the suite is told to the
// camera daemon by a notification; liveFX() is the configuration as stored.
//
// Creation loads liveFX() and hands the stored loop style to the recorder; a stored effect that
// is no effect is removed then (and told to the camera daemon). Changes of liveFX() are announced
// by liveFXChanged() and then changed(); the effect hot keys toast through transitions().
//
// Main thread only. The recorder, the extension and the publisher must outlive it.
class LiveFXSettings final : public QObject {
    Q_OBJECT

public:
    using Capture = std::function<void(const QString& event, const TelemetryProperties&)>;

    static constexpr const char* kLoopStyleKey = "loopStyle";

    // userDefaults, appGroupDefaults: null when absent (nothing is read or stored there).
    // capture sends a usage event.
    LiveFXSettings(std::shared_ptr<platform::Defaults> userDefaults,
                   std::shared_ptr<platform::Defaults> appGroupDefaults,
                   StatePublisher& statePublisher, RecordingEngine& recorder,
                   ExtensionServices& extension, Capture capture, QObject* parent = nullptr);

    [[nodiscard]] const LiveFXConfig& liveFX() const { return liveFX_; }

    // Stores the effect (none removes it) and tells the camera daemon.
    void setLiveFXEffect(std::optional<LiveFXEffect> effect);
    // Stores the intensity, clamped into 0...1, and tells the camera daemon.
    void setLiveFXIntensity(double intensity);
    // Stores whether switches are covered and tells the camera daemon.
    void setTransitionCover(bool on);
    // The effect hot keys: turns effect on (replacing another) or off, with a toast. Does nothing
    // while the effects are not supported.
    void toggleLiveFX(LiveFXEffect effect);
    // The running camera daemon implements the effects and needs no restart.
    [[nodiscard]] bool liveFXSupported() const;

    // Stores the sanitized name for the virtual camera (the default name removes the key) and
    // tells the camera daemon.
    void setCameraName(const QString& name);
    // The loop style for new recordings stored under "loopStyle": "freeze" reads as
    // SimulatedLag; an unknown or missing text as Pingpong.
    [[nodiscard]] LoopStyle storedLoopStyle() const;
    // Stores the loop style for new recordings and hands it to the recorder; announces changed().
    void setLoopStyle(LoopStyle style);

signals:
    void liveFXChanged();
    void changed();
    void transitions(velmora::ToastEvent event);

private:
    void setLiveFX(const LiveFXConfig& config);
    // Reloads liveFX from the App Group defaults and tells the camera daemon.
    void liveFXStored();
    void sanitizeLiveFXEffect();

    const std::shared_ptr<platform::Defaults> userDefaults_;
    const std::shared_ptr<platform::Defaults> appGroupDefaults_;
    StatePublisher& statePublisher_;
    RecordingEngine& recorder_;
    ExtensionServices& extension_;
    const Capture capture_;
    LiveFXConfig liveFX_;
};

}  // namespace velmora
