#pragma once

#include <QString>
#include <QVariantMap>

#include <ostream>
#include <vector>

#include <QJsonDocument>
#include <QJsonObject>

#include "Velmora/core/telemetry/Telemetry.h"

namespace velmora::test {

// A telemetry gate that keeps what it is given, so tests can check events and error reports.
// `enabled` closes the gate like the real one does: nothing is recorded while it is false.
class RecordingTelemetry final : public Telemetry {
public:
    struct Event {
        QString name;
        TelemetryProperties properties;
        bool operator==(const Event&) const = default;
    };

    bool enabled = true;
    QString version = QStringLiteral("1.0+1");
    std::vector<Event> events;  // analytics events, in order
    std::vector<Event> errors;  // error reports, in order (each also appears in `events`)

    [[nodiscard]] bool isEnabled() const override { return enabled; }
    void setEnabled(bool on) override { enabled = on; }
    void capture(const QString& event, const TelemetryProperties& properties) override {
        if (enabled)
            events.push_back({event, properties});
    }
    void reportError(const QString& name, const TelemetryProperties& properties) override {
        if (!enabled)
            return;
        errors.push_back({name, properties});
        events.push_back({name, properties});
    }
    [[nodiscard]] QString appVersion() const override { return version; }
};

inline void PrintTo(const RecordingTelemetry::Event& e, std::ostream* os) {
    *os << e.name.toStdString() << " "
        << QJsonDocument(QJsonObject::fromVariantMap(e.properties))
               .toJson(QJsonDocument::Compact)
               .toStdString();
}

}  // namespace velmora::test
