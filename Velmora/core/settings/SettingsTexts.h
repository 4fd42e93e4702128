#pragma once

#include <QString>
#include <QUrl>

#include <optional>
#include <string>

#include "Velmora/core/loop/LoopStyle.h"

// The texts of the settings screen that depend on a value. Pure functions; any thread.
namespace velmora::SettingsTexts {

// A fraction as a whole percentage, halves rounded away from zero: 0.4 reads "40%", 0.125 "13%".
[[nodiscard]] QString percentText(double fraction);

// The hint under the loop-style card for the stored style.
[[nodiscard]] QString loopStyleDescription(LoopStyle style);

// The caption under the live-effects card.
[[nodiscard]] QString liveEffectsCaption(bool supported, bool restartNeeded);

// "Version <short> (<build>)"; a missing short version reads "1.0", a missing build "0".
[[nodiscard]] QString versionLine(const std::optional<std::string>& shortVersion,
                                  const std::optional<std::string>& build);

// What the camera-name field shows for the stored name: nothing (so the placeholder shows) for
// the default name, else the name.
[[nodiscard]] QString cameraNameDraft(const QString& storedName);

// The product web site's address when it is a usable secure web address (https with a host);
// none otherwise.
[[nodiscard]] std::optional<QUrl> websiteUrl(const QString& address);

}  // namespace velmora::SettingsTexts
