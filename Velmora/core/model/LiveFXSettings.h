#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Velmora/core/loop/LoopStyle.h"
#include "Velmora/core/model/LiveFXChoice.h"
#include "Velmora/core/model/ToastEvent.h"
#include "Velmora/core/telemetry/Telemetry.h"
#include "VelmoraShared/LagConfig.h"
#include "VelmoraShared/LiveFXConfig.h"
#include "VelmoraShared/LiveFXEffect.h"
#include "platform/Defaults.h"

namespace velmora {

class ExtensionServices;
class RecordingEngine;
class StatePublisher;

// The LiveFX effects and the stored settings: the effect, its intensity and the transition cover
// in the App Group suite, the virtual camera's name and the simulated lag's options there too,
// and the loop style for new recordings in the program's own defaults. Every stored change of
// the effects and the name is told to the camera daemon by a notification; liveFX() is the
// configuration as stored.
//
// It is also what the screens read and write: the QML singleton `LiveFXSettings` of the import
// "Velmora.Model". Each property announces its own change, only when its value changed: effect
// (LiveFXEffect, None for none; set through setEffect), intensity, transitionCover, supported (the
// running camera daemon implements the effects and needs no restart; re-read whenever the daemon's
// services announce a change), cameraName, defaultCameraName, loopStyle and the simulated lag's
// lagIntensity, lagFreezes, lagStutter, lagCatchUp and lagPixelate (one change signal for the
// five). The screens store a setting by writing its property.
//
// Creation loads the fields and hands the stored loop style to the recorder; a stored effect that
// is no effect is removed then (and told to the camera daemon). The effect hot keys toast through
// transitions().
//
// Main thread only. The recorder, the extension and the publisher must outlive it.
class LiveFXSettings final : public QObject {
    Q_OBJECT
    Q_PROPERTY(velmora::livefxchoice::LiveFXChoice effect READ effect NOTIFY effectChanged)
    Q_PROPERTY(double intensity READ intensity WRITE setIntensity NOTIFY intensityChanged)
    Q_PROPERTY(bool transitionCover READ transitionCover WRITE setTransitionCover NOTIFY
                   transitionCoverChanged)
    Q_PROPERTY(bool supported READ liveFXSupported NOTIFY supportedChanged)
    Q_PROPERTY(QString cameraName READ cameraName WRITE setCameraName NOTIFY cameraNameChanged)
    Q_PROPERTY(QString defaultCameraName READ defaultCameraName CONSTANT)
    Q_PROPERTY(velmora::loopstyle::LoopStyle loopStyle READ loopStyle WRITE setLoopStyle NOTIFY
                   loopStyleChanged)
    Q_PROPERTY(double lagIntensity READ lagIntensity WRITE setLagIntensity NOTIFY lagChanged)
    Q_PROPERTY(bool lagFreezes READ lagFreezes WRITE setLagFreezes NOTIFY lagChanged)
    Q_PROPERTY(bool lagStutter READ lagStutter WRITE setLagStutter NOTIFY lagChanged)
    Q_PROPERTY(bool lagCatchUp READ lagCatchUp WRITE setLagCatchUp NOTIFY lagChanged)
    Q_PROPERTY(bool lagPixelate READ lagPixelate WRITE setLagPixelate NOTIFY lagChanged)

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
    [[nodiscard]] LiveFXChoice effect() const { return liveFXChoice(liveFX_.effect); }
    [[nodiscard]] double intensity() const { return liveFX_.intensity; }
    [[nodiscard]] bool transitionCover() const { return liveFX_.transitionCover; }

    // Stores the effect (none removes it) and tells the camera daemon.
    void setEffect(std::optional<LiveFXEffect> effect);
    Q_INVOKABLE void setEffect(velmora::livefxchoice::LiveFXChoice effect);
    // Stores the intensity, clamped into 0...1, and tells the camera daemon.
    void setIntensity(double intensity);
    // Stores whether switches are covered and tells the camera daemon.
    void setTransitionCover(bool on);
    // The effect hot keys: turns effect on (replacing another) or off, with a toast. Does nothing
    // while the effects are not supported.
    void toggle(LiveFXEffect effect);
    // The running camera daemon implements the effects and needs no restart (as it is now).
    [[nodiscard]] bool liveFXSupported() const;

    // The virtual camera's name as stored now; the default name when none is.
    [[nodiscard]] QString cameraName() const;
    [[nodiscard]] static QString defaultCameraName();
    // Stores the sanitized name for the virtual camera (the default name removes the key) and
    // tells the camera daemon.
    void setCameraName(const QString& name);
    // The loop style for new recordings as stored now under "loopStyle": "freeze" reads as
    // SimulatedLag; an unknown or missing text as Pingpong.
    [[nodiscard]] LoopStyle loopStyle() const;
    // Stores the loop style for new recordings and hands it to the recorder.
    void setLoopStyle(velmora::loopstyle::LoopStyle style);

    // The simulated lag's options as stored in the App Group suite.
    [[nodiscard]] double lagIntensity() const;
    [[nodiscard]] bool lagFreezes() const;
    [[nodiscard]] bool lagStutter() const;
    [[nodiscard]] bool lagCatchUp() const;
    [[nodiscard]] bool lagPixelate() const;
    // The intensity is clamped into 0...1 (NaN stores 0).
    void setLagIntensity(double intensity);
    void setLagFreezes(bool on);
    void setLagStutter(bool on);
    void setLagCatchUp(bool on);
    void setLagPixelate(bool on);

signals:
    void effectChanged();
    void intensityChanged();
    void transitionCoverChanged();
    void supportedChanged();
    void cameraNameChanged();
    void loopStyleChanged();
    void lagChanged();
    void transitions(velmora::toastevent::ToastEvent event);

private:
    void setLiveFX(const LiveFXConfig& config);
    // Reloads liveFX from the App Group defaults and tells the camera daemon.
    void liveFXStored();
    void sanitizeLiveFXEffect();
    void storeLag(std::string_view key, const nlohmann::json& value);
    // The lag options as stored: those being announced by lagChanged, else read now.
    [[nodiscard]] LagConfig lag() const;

    const std::shared_ptr<platform::Defaults> userDefaults_;
    const std::shared_ptr<platform::Defaults> appGroupDefaults_;
    StatePublisher& statePublisher_;
    RecordingEngine& recorder_;
    ExtensionServices& extension_;
    const Capture capture_;
    LiveFXConfig liveFX_;
    // liveFXSupported() as last announced.
    bool supported_ = false;
    // The lag options written by the store lagChanged is announcing; empty otherwise.
    std::optional<LagConfig> announcedLag_;
};

}  // namespace velmora
