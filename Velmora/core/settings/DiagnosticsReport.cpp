#include "Velmora/core/settings/DiagnosticsReport.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

QString orElse(const std::optional<std::string>& value, const char* missing) {
    return value ? QString::fromStdString(*value) : QString::fromLatin1(missing);
}

// The range of times the text form can show: 0001-01-01 00:00:00 to 9999-12-31 23:59:59 UTC.
constexpr double kFirstShownSecond = -62135596800.0;
constexpr double kLastShownSecond = 253402300799.0;

QString heartbeatText(const std::optional<DiagnosticsReport::Heartbeat>& beat) {
    if (!beat) {
        return QStringLiteral("never");
    }
    // The time comes from a file the daemon writes: a value beyond the range would not convert
    // to whole seconds and would show no date at all.
    const double seconds = std::isfinite(beat->at) ? std::clamp(std::floor(beat->at),
                                                                kFirstShownSecond, kLastShownSecond)
                                                   : 0.0;
    const QDateTime at = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds), Qt::UTC);
    return QString::fromStdString(beat->version) + QStringLiteral(" at ") +
           at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

}  // namespace

QString DiagnosticsReport::text() const {
    const QStringList lines{
        QStringLiteral("Velmora %1 (%2) · Direct edition")
            .arg(orElse(shortVersion, "?"), orElse(build, "?")),
        QStringLiteral("System: ") + QString::fromStdString(system),
        QStringLiteral("Extension status: ") + statusLabel,
        QStringLiteral("Virtual camera visible: ") +
            (virtualCameraVisible ? QStringLiteral("yes") : QStringLiteral("no")),
        QStringLiteral("Engine activated: ") + orElse(activatedVersion, "none") +
            QStringLiteral(" · bundled: ") + orElse(bundledVersion, "?"),
        QStringLiteral("Engine heartbeat: ") + heartbeatText(heartbeat),
    };
    return lines.join(QLatin1Char('\n'));
}

}  // namespace velmora
