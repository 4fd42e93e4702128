/*
 * Renders the support report as fixed-label lines, putting placeholder words in place of missing
 * optional values.
 */
#include "Velmora/core/settings/DiagnosticsReport.h"

#include <QDateTime>
#include <QStringList>

#include "VelmoraShared/ExtHeartbeat.h"

namespace velmora {

namespace {

// A present but empty string stays empty; only an absent value gets the placeholder.
QString orElse(const std::optional<std::string>& value, const char* missing) {
    return value ? QString::fromStdString(*value) : QString::fromLatin1(missing);
}

QString heartbeatText(const std::optional<DiagnosticsReport::Heartbeat>& beat) {
    if (!beat) {
        return QStringLiteral("never");
    }
    // The heartbeat time passes through ExtHeartbeat::wholeSeconds and is read as UTC, so the
    // printed clock is UTC and "+0000" is appended as literal text.
    const QDateTime at =
        QDateTime::fromSecsSinceEpoch(ExtHeartbeat::wholeSeconds(beat->at), Qt::UTC);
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
