/*
 * Checks an endpoint setting: a strict parse to an absolute address with a host, then https to any
 * host or http only to a loopback host.
 */
#include "Velmora/core/telemetry/TelemetryEndpoint.h"

#include <QHostAddress>

namespace velmora {

std::optional<QUrl> TelemetryEndpoint::parse(const std::string& setting) {
    if (setting.empty()) {
        return std::nullopt;
    }
    const QUrl url(QString::fromStdString(setting), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) {
        return std::nullopt;
    }
    // Lowercased, so "HTTPS" passes too.
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopback(url))) {
        return url;
    }
    return std::nullopt;
}

bool TelemetryEndpoint::isLoopback(const QUrl& url) {
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost")) {
        return true;
    }
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

}  // namespace velmora
