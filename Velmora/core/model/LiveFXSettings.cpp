/*
 * Keeps the tray program's effect settings: LiveFX effect, intensity and transition cover, camera
 * name and lag options in the app-group defaults, and loop style in the user defaults. Each LiveFX
 * write re-reads the whole config, emits a signal only for the fields that changed and posts a
 * Darwin notification; camera-name writes post one too. Whether LiveFX is supported follows the
 * extension's restart state and activated build, and it is checked again on every announced()
 * signal. Effect and cover changes also send usage events through capture.
 */
#include "Velmora/core/model/LiveFXSettings.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "Velmora/core/capture/RecordingEngine.h"
#include "Velmora/core/loop/LoopStyle.h"
#include "Velmora/core/model/ExtensionServices.h"
#include "Velmora/core/model/NumericCompare.h"
#include "Velmora/core/model/StatePublisher.h"
#include "VelmoraShared/CameraNameConfig.h"
#include "VelmoraShared/DarwinNotifier.h"
#include "VelmoraShared/LagConfig.h"

namespace velmora {

// The initializers load the stored LiveFX config and support state before the body runs, so the
// connection only has to report later changes of support.
LiveFXSettings::LiveFXSettings(std::shared_ptr<platform::Defaults> userDefaults,
                               std::shared_ptr<platform::Defaults> appGroupDefaults,
                               StatePublisher& statePublisher, RecordingEngine& recorder,
                               ExtensionServices& extension, Capture capture, QObject* parent)
    : QObject(parent),
      userDefaults_(std::move(userDefaults)),
      appGroupDefaults_(std::move(appGroupDefaults)),
      statePublisher_(statePublisher),
      recorder_(recorder),
      extension_(extension),
      capture_(std::move(capture)),
      liveFX_(LiveFXConfig::load(appGroupDefaults_.get())),
      supported_(liveFXSupported()) {
    // Gives the recorder the stored loop style from the start; without this it keeps its own until
    // setLoopStyle is called.
    recorder_.setLoopStyle(loopStyle());
    sanitizeLiveFXEffect();
    // Emits supportedChanged only when the re-checked value differs from the one held.
    connect(&extension_, &ExtensionServices::announced, this, [this] {
        const bool supported = liveFXSupported();
        if (supported != supported_) {
            supported_ = supported;
            emit supportedChanged();
        }
    });
}

// MARK: - LiveFX

void LiveFXSettings::setEffect(std::optional<LiveFXEffect> effect) {
    // Without app-group defaults nothing is written, yet the reload, the notification and the
    // usage event still happen.
    if (appGroupDefaults_) {
        if (effect) {
            appGroupDefaults_->set(LiveFXConfig::Key::effect, std::string(rawValue(*effect)));
        } else {
            appGroupDefaults_->remove(LiveFXConfig::Key::effect);
        }
    }
    liveFXStored();
    capture_(QStringLiteral("livefx_toggle"),
             {{QStringLiteral("effect"),
               effect ? QString::fromUtf8(rawValue(*effect)) : QStringLiteral("off")}});
}

// A choice outside the cases maps to no effect, so it turns LiveFX off.
void LiveFXSettings::setEffect(LiveFXChoice effect) {
    setEffect(liveFXEffect(effect));
}

void LiveFXSettings::setIntensity(double intensity) {
    // NaN is no strength at all: it is stored as the weakest.
    const double clamped = std::isnan(intensity) ? 0.0 : std::clamp(intensity, 0.0, 1.0);
    // For example, 1.7 is stored as 1.0 and -0.2 as 0.0.
    if (appGroupDefaults_) {
        appGroupDefaults_->set(LiveFXConfig::Key::intensity, clamped);
    }
    liveFXStored();
}

void LiveFXSettings::setTransitionCover(bool on) {
    if (appGroupDefaults_) {
        appGroupDefaults_->set(LiveFXConfig::Key::transitionCover, on);
    }
    liveFXStored();
    capture_(QStringLiteral("livefx_cover_toggle"),
             {{QStringLiteral("on"), on ? QStringLiteral("true") : QStringLiteral("false")}});
}

// Picking the effect that is already on turns LiveFX off and shows FxUnfrozen, whatever that
// effect was; any other effect replaces it and shows FxFrozen for Freeze and FxOn otherwise.
// Nothing changes while unsupported.
void LiveFXSettings::toggle(LiveFXEffect effect) {
    if (!liveFXSupported()) {
        return;
    }
    if (liveFX_.effect == effect) {
        setEffect(std::nullopt);
        emit transitions(ToastEvent::FxUnfrozen);
        return;
    }
    setEffect(effect);
    emit transitions(effect == LiveFXEffect::Freeze ? ToastEvent::FxFrozen : ToastEvent::FxOn);
}

// A pending restart, or no activated build, means unsupported; otherwise the activated build must
// compare at or above LiveFXConfig::minEngineBuild.
bool LiveFXSettings::liveFXSupported() const {
    if (extension_.restartNeeded()) {
        return false;
    }
    const auto activated = extension_.activatedVersion();
    return activated && NumericCompare::compare(*activated, LiveFXConfig::minEngineBuild) >= 0;
}

// Reloads from the store instead of trusting the value passed in, so the signals show what the
// defaults actually hold.
void LiveFXSettings::liveFXStored() {
    setLiveFX(LiveFXConfig::load(appGroupDefaults_.get()));
    statePublisher_.post(DarwinNotifier::liveFXChangedNotification());
}

void LiveFXSettings::setLiveFX(const LiveFXConfig& config) {
    // Swaps in the new config and compares each field with the old one, so each signal fires only
    // for a field that changed.
    const LiveFXConfig before = std::exchange(liveFX_, config);
    if (before.effect != config.effect) {
        emit effectChanged();
    }
    if (before.intensity != config.intensity) {
        emit intensityChanged();
    }
    if (before.transitionCover != config.transitionCover) {
        emit transitionCoverChanged();
    }
}

void LiveFXSettings::sanitizeLiveFXEffect() {
    if (!appGroupDefaults_) {
        return;
    }
    const auto stored = appGroupDefaults_->object(LiveFXConfig::Key::effect);
    // A missing value, a value that is not a string, or a known effect name is left alone; only a
    // string that names no effect is removed, and the reload then announces the change.
    if (!stored || !stored->is_string() ||
        liveFXEffectFromRaw(stored->get<std::string>()).has_value()) {
        return;
    }
    appGroupDefaults_->remove(LiveFXConfig::Key::effect);
    liveFXStored();
}

// MARK: - Settings

void LiveFXSettings::setCameraName(const QString& name) {
    // Reads the loaded name before and after the write, so cameraNameChanged fires only when it
    // differs; the notification is posted either way.
    const QString before = cameraName();
    const std::string sanitized = CameraNameConfig::sanitize(name.toStdString());
    if (appGroupDefaults_) {
        // A name that sanitizes to the default removes the key instead of storing the default
        // text.
        if (sanitized == CameraNameConfig::defaultName) {
            appGroupDefaults_->remove(CameraNameConfig::Key::displayName);
        } else {
            appGroupDefaults_->set(CameraNameConfig::Key::displayName, sanitized);
        }
    }
    statePublisher_.post(DarwinNotifier::cameraNameChangedNotification());
    if (cameraName() != before) {
        emit cameraNameChanged();
    }
}

QString LiveFXSettings::cameraName() const {
    return QString::fromStdString(CameraNameConfig::load(appGroupDefaults_.get()));
}

QString LiveFXSettings::defaultCameraName() {
    // Builds the text from the pointer and size, without relying on a terminating null.
    return QString::fromUtf8(CameraNameConfig::defaultName.data(),
                             static_cast<qsizetype>(CameraNameConfig::defaultName.size()));
}

LoopStyle LiveFXSettings::loopStyle() const {
    // Missing user defaults, a missing value, or a value loopStyleFromStored does not know all
    // give Pingpong.
    const auto stored = userDefaults_ ? userDefaults_->stringValue(kLoopStyleKey) : std::nullopt;
    if (!stored) {
        return LoopStyle::Pingpong;
    }
    return loopStyleFromStored(*stored).value_or(LoopStyle::Pingpong);
}

void LiveFXSettings::setLoopStyle(LoopStyle style) {
    const LoopStyle before = loopStyle();
    if (userDefaults_) {
        userDefaults_->set(kLoopStyleKey, std::string(rawValue(style)));
    }
    // Reads the style back instead of using the argument, so the recorder and the signal follow
    // what is stored; without user defaults that stays Pingpong.
    const LoopStyle stored = loopStyle();
    recorder_.setLoopStyle(stored);
    if (stored != before) {
        emit loopStyleChanged();
    }
}

// MARK: - The simulated lag

LagConfig LiveFXSettings::lag() const {
    // announcedLag_ holds a value only while lagChanged is being emitted; at every other time the
    // read loads the file again.
    return announcedLag_ ? *announcedLag_ : LagConfig::load(appGroupDefaults_.get());
}

double LiveFXSettings::lagIntensity() const {
    return lag().intensity;
}
bool LiveFXSettings::lagFreezes() const {
    return lag().freezes;
}
bool LiveFXSettings::lagStutter() const {
    return lag().stutter;
}
bool LiveFXSettings::lagCatchUp() const {
    return lag().catchUp;
}
bool LiveFXSettings::lagPixelate() const {
    return lag().pixelate;
}

void LiveFXSettings::storeLag(std::string_view key, const nlohmann::json& value) {
    if (!appGroupDefaults_) {
        return;
    }
    // The snapshot gives the values before the write. After the write succeeds it is patched with
    // the new value rather than read again, so storing true for freezes when it is already true
    // emits nothing.
    nlohmann::json stored = appGroupDefaults_->snapshot();
    const LagConfig before = LagConfig::load(stored);
    // A failed write stops here, so nothing is announced.
    if (!appGroupDefaults_->set(key, value)) {
        return;
    }
    stored[std::string(key)] = value;
    const LagConfig after = LagConfig::load(stored);
    if (after == before) {
        return;
    }
    // Every screen re-reads all five options on the one signal: they get what was just stored
    // instead of reading the file once each. Later reads see the file again.
    announcedLag_ = after;
    emit lagChanged();
    announcedLag_.reset();
}

void LiveFXSettings::setLagIntensity(double intensity) {
    // Clamped like setIntensity: NaN stores 0.0 and 2.5 stores 1.0.
    storeLag(LagConfig::Key::intensity,
             std::isnan(intensity) ? 0.0 : std::clamp(intensity, 0.0, 1.0));
}
void LiveFXSettings::setLagFreezes(bool on) {
    storeLag(LagConfig::Key::freezes, on);
}
void LiveFXSettings::setLagStutter(bool on) {
    storeLag(LagConfig::Key::stutter, on);
}
void LiveFXSettings::setLagCatchUp(bool on) {
    storeLag(LagConfig::Key::catchUp, on);
}
void LiveFXSettings::setLagPixelate(bool on) {
    storeLag(LagConfig::Key::pixelate, on);
}

}  // namespace velmora
