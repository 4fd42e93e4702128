#include "Velmora/core/model/LiveFXSettings.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "Velmora/core/capture/RecordingEngine.h"
#include "Velmora/core/loop/LoopRenderer.h"
#include "Velmora/core/model/ExtensionServices.h"
#include "Velmora/core/model/NumericCompare.h"
#include "Velmora/core/model/StatePublisher.h"
#include "VelmoraShared/CameraNameConfig.h"
#include "VelmoraShared/DarwinNotifier.h"

namespace velmora {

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
      liveFX_(LiveFXConfig::load(appGroupDefaults_.get())) {
    recorder_.setLoopStyle(storedLoopStyle());
    sanitizeLiveFXEffect();
}

// MARK: - LiveFX

void LiveFXSettings::setLiveFXEffect(std::optional<LiveFXEffect> effect) {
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

void LiveFXSettings::setLiveFXIntensity(double intensity) {
    // NaN is no strength at all: it is stored as the weakest.
    const double clamped = std::isnan(intensity) ? 0.0 : std::clamp(intensity, 0.0, 1.0);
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

void LiveFXSettings::toggleLiveFX(LiveFXEffect effect) {
    if (!liveFXSupported()) {
        return;
    }
    if (liveFX_.effect == effect) {
        setLiveFXEffect(std::nullopt);
        emit transitions(ToastEvent::FxUnfrozen);
        return;
    }
    setLiveFXEffect(effect);
    emit transitions(effect == LiveFXEffect::Freeze ? ToastEvent::FxFrozen : ToastEvent::FxOn);
}

bool LiveFXSettings::liveFXSupported() const {
    if (extension_.restartNeeded()) {
        return false;
    }
    const auto activated = extension_.activatedVersion();
    return activated && NumericCompare::compare(*activated, LiveFXConfig::minEngineBuild) >= 0;
}

void LiveFXSettings::liveFXStored() {
    setLiveFX(LiveFXConfig::load(appGroupDefaults_.get()));
    statePublisher_.post(DarwinNotifier::liveFXChangedNotification());
}

void LiveFXSettings::setLiveFX(const LiveFXConfig& config) {
    if (liveFX_ == config) {
        return;
    }
    liveFX_ = config;
    emit liveFXChanged();
    emit changed();
}

void LiveFXSettings::sanitizeLiveFXEffect() {
    if (!appGroupDefaults_) {
        return;
    }
    const auto stored = appGroupDefaults_->object(LiveFXConfig::Key::effect);
    if (!stored || !stored->is_string() ||
        liveFXEffectFromRaw(stored->get<std::string>()).has_value()) {
        return;
    }
    appGroupDefaults_->remove(LiveFXConfig::Key::effect);
    liveFXStored();
}

// MARK: - Settings

void LiveFXSettings::setCameraName(const QString& name) {
    const std::string sanitized = CameraNameConfig::sanitize(name.toStdString());
    if (appGroupDefaults_) {
        if (sanitized == CameraNameConfig::defaultName) {
            appGroupDefaults_->remove(CameraNameConfig::Key::displayName);
        } else {
            appGroupDefaults_->set(CameraNameConfig::Key::displayName, sanitized);
        }
    }
    statePublisher_.post(DarwinNotifier::cameraNameChangedNotification());
}

LoopStyle LiveFXSettings::storedLoopStyle() const {
    const auto stored = userDefaults_ ? userDefaults_->stringValue(kLoopStyleKey) : std::nullopt;
    if (!stored) {
        return LoopStyle::Pingpong;
    }
    return LoopRenderer::styleFromStored(*stored).value_or(LoopStyle::Pingpong);
}

void LiveFXSettings::setLoopStyle(LoopStyle style) {
    if (userDefaults_) {
        userDefaults_->set(kLoopStyleKey, std::string(LoopRenderer::rawValue(style)));
    }
    recorder_.setLoopStyle(storedLoopStyle());
    emit changed();
}

}  // namespace velmora
