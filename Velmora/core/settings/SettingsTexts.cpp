/*
 * Small pure text helpers for the settings screen, each mapping a stored value or flag to the
 * string or address it shows.
 */
#include "Velmora/core/settings/SettingsTexts.h"

#include <cmath>

#include "VelmoraShared/CameraNameConfig.h"

namespace velmora::SettingsTexts {

// For example, 0.999 gives 99.9, which rounds to 100 and reads "100%".
QString percentText(double fraction) {
    // NaN and infinities read "0%" instead of reaching the integer conversion.
    if (!std::isfinite(fraction)) {
        fraction = 0.0;
    }
    // std::round rounds halves away from zero.
    return QString::number(static_cast<long long>(std::round(fraction * 100.0))) + QLatin1Char('%');
}

QString loopStyleDescription(LoopStyle style) {
    return QString::fromUtf8(loopStyleRow(style).description);
}

// Support wins over a pending restart; the restart wording shows only while effects are
// unsupported.
QString liveEffectsCaption(bool supported, bool restartNeeded) {
    if (supported) {
        return QStringLiteral(
            "Effects apply to your live camera from the FX chips on Home. Loop clips use the loop "
            "style above.");
    }
    if (restartNeeded) {
        return QStringLiteral(
            "Live effects arrive with the camera update. Restart your computer to finish it.");
    }
    return QStringLiteral(
        "Live effects need the newest camera engine. It updates by itself at a safe moment.");
}

QString versionLine(const std::optional<std::string>& shortVersion,
                    const std::optional<std::string>& build) {
    return QStringLiteral("Version %1 (%2)")
        .arg(QString::fromStdString(shortVersion.value_or("1.0")),
             QString::fromStdString(build.value_or("0")));
}

QString cameraNameDraft(const QString& storedName) {
    // The default name is built from data and size, so it does not rely on a terminating null. The
    // comparison is exact and case-sensitive.
    const QString defaultName = QString::fromUtf8(CameraNameConfig::defaultName.data(),
                                                  qsizetype(CameraNameConfig::defaultName.size()));
    return storedName == defaultName ? QString() : storedName;
}

std::optional<QUrl> websiteUrl(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

}  // namespace velmora::SettingsTexts
