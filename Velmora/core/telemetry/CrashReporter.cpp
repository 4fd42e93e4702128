/*
 * Turns each captured event into one JSON error report and hands it to a JsonPoster, while start()
 * and close() set and clear the stored options that decide whether capture() sends anything. The
 * endpoint's user part is split off per post: the address posted to has its user info cleared and
 * the user name travels as a header. Outcomes are only logged; no report is kept or retried.
 */
#include "Velmora/core/telemetry/CrashReporter.h"

#include <QDateTime>
#include <QHostInfo>
#include <QJsonObject>
#include <QUuid>

#include <utility>

#include "platform/Log.h"

namespace velmora {

namespace {

const platform::Log& log() {
    static const platform::Log instance("com.qelvarn.velmora", "crashreporter");
    return instance;
}

}  // namespace

CrashReporter::CrashReporter(MainQueue& mainQueue) : poster_(mainQueue, kRequestTimeout) {}

CrashReporter::~CrashReporter() = default;

void CrashReporter::start(Options options) {
    // The user name is the public key; without it, or without a valid address that has a host, the
    // reporter stays closed and any earlier options are dropped too.
    if (options.endpoint.userName().isEmpty() || !options.endpoint.isValid() ||
        options.endpoint.host().isEmpty()) {
        options_.reset();
        return;
    }
    options_ = std::move(options);
}

void CrashReporter::close() {
    // Options go first so later capture() calls drop at once; abandonAll() then aborts posts in
    // flight without running their callbacks.
    options_.reset();
    poster_.abandonAll();
}

void CrashReporter::capture(const Event& event) {
    if (!options_) {
        return;
    }
    QJsonObject body;
    body.insert(QStringLiteral("event_id"), QUuid::createUuid().toString(QUuid::Id128));
    body.insert(QStringLiteral("timestamp"),
                QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    body.insert(QStringLiteral("level"), event.level);
    body.insert(QStringLiteral("message"), event.message);
    body.insert(QStringLiteral("extra"), QJsonObject::fromVariantMap(event.extra));
    body.insert(QStringLiteral("environment"), options_->environment);
    body.insert(QStringLiteral("release"), options_->release);
    body.insert(QStringLiteral("platform"), QStringLiteral("native"));
    // The host name is the only extra identifying field, sent only with sendDefaultPii.
    if (options_->sendDefaultPii) {
        body.insert(QStringLiteral("server_name"), QHostInfo::localHostName());
    }

    // Copied so the stored endpoint keeps its user name for the header, while the address posted
    // to carries no user info.
    QUrl address = options_->endpoint;
    address.setUserInfo(QString());
    poster_.post(address, body, {{"X-Crash-Report-Key", options_->endpoint.userName().toUtf8()}},
                 [](JsonPoster::Outcome outcome) {
                     // Failed and Refused both end here: a fixed line, with nothing from the event
                     // or the key.
                     if (outcome != JsonPoster::Outcome::Delivered) {
                         log().notice("an error report could not be delivered");
                     }
                 });
}

}  // namespace velmora
