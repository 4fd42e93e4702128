/*
 * Sends each JSON document as one Qt network POST and tracks it in posts_ with a timeout work item
 * and its callback until the reply finishes. A slow reply is aborted by the timeout item on the
 * main queue and then finishes through the same onFinished() path, counting as Failed.
 * abandonAll() empties posts_ before aborting, so those aborts find no entry and run no callback.
 */
#include "Velmora/core/telemetry/JsonPoster.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>

#include "Velmora/runtime/MainQueue.h"

namespace velmora {

namespace {

// No HTTP status (status 0, as after a connection failure or an abort) or a 5xx status gives
// Failed; any other error gives Refused. A 503 answer gives Failed, a 400 gives Refused.
JsonPoster::Outcome outcomeOf(const QNetworkReply& reply) {
    if (reply.error() == QNetworkReply::NoError) {
        return JsonPoster::Outcome::Delivered;
    }
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status == 0 || status >= 500 ? JsonPoster::Outcome::Failed
                                        : JsonPoster::Outcome::Refused;
}

}  // namespace

JsonPoster::JsonPoster(MainQueue& mainQueue, platform::Nanos timeout)
    : mainQueue_(mainQueue),
      timeout_(timeout),
      network_(std::make_unique<QNetworkAccessManager>()) {}

// Resetting alive_ makes any timeout task already queued find an expired weak pointer; the pending
// items are cancelled as well.
JsonPoster::~JsonPoster() {
    alive_.reset();
    for (auto& post : posts_) {
        post.timeout->cancel();
    }
}

void JsonPoster::post(const QUrl& address, const QJsonObject& document, const Headers& headers,
                      Done done) {
    QNetworkRequest request(address);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    for (const auto& [name, value] : headers) {
        request.setRawHeader(name, value);
    }
    // Redirects are followed except ones that would lower the transport's safety, such as https to
    // http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply =
        network_->post(request, QJsonDocument(document).toJson(QJsonDocument::Compact));

    // The task holds the poster weakly and the reply through a QPointer, so it does nothing once
    // either is gone.
    auto timeout = std::make_shared<platform::WorkItem>(
        [weak = std::weak_ptr(alive_), guarded = QPointer(reply)] {
            if (weak.lock() && guarded) {
                guarded->abort();  // finishes the reply as failed
            }
        });
    posts_.push_back({reply, timeout, std::move(done)});
    // network_ as context ties the connection to the manager, which this poster owns, so the
    // captured this outlives it.
    QObject::connect(reply, &QNetworkReply::finished, network_.get(),
                     [this, reply] { onFinished(reply); });
    mainQueue_.asyncAfter(timeout_, timeout);
}

void JsonPoster::abandonAll() {
    // Out of the list first, so that the finished signal an abort emits finds nothing to report.
    auto posts = std::exchange(posts_, {});
    for (auto& post : posts) {
        post.timeout->cancel();
        if (post.reply) {
            post.reply->abort();
        }
    }
}

void JsonPoster::onFinished(QNetworkReply* reply) {
    // Deferred because this runs inside the reply's own finished signal.
    reply->deleteLater();
    const auto it = std::find_if(posts_.begin(), posts_.end(),
                                 [reply](const Post& post) { return post.reply == reply; });
    if (it == posts_.end()) {
        return;  // abandoned
    }
    // Taken out of posts_ before done runs, so inFlight() no longer counts it and a callback that
    // posts again or abandons sees a consistent list.
    Post post = std::move(*it);
    posts_.erase(it);
    post.timeout->cancel();
    if (post.done) {
        post.done(outcomeOf(*reply));
    }
}

}  // namespace velmora
