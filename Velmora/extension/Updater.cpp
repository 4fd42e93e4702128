/*
 * Checks a JSON update feed for a newer build and reports the result through Qt properties. The
 * constructor schedules one check at once and one per interval on the main queue.
 * checkForUpdates() starts at most one request and guards it with a redirect check, a size limit
 * and a timeout. Each of these aborts the reply after storing a reason on it, so onReplyFinished()
 * can tell the updater's own aborts apart from network errors. Every path ends in conclude() or
 * offer(), which emit a signal only when a value really changes.
 */
#include "Velmora/extension/Updater.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include <nlohmann/json.hpp>

#include "Velmora/core/model/NumericCompare.h"
#include "Velmora/extension/StagedExtensions.h"
#include "Velmora/runtime/MainQueue.h"
#include "platform/Bundle.h"
#include "platform/Log.h"

namespace velmora {

namespace {

// One log shared by the free functions and the updater, built on first use.
const platform::Log& logger() {
    static const platform::Log log("com.qelvarn.velmora", "Updater");
    return log;
}

// 65536 bytes; the reply's read buffer is set one byte larger so that an oversized feed shows
// itself.
constexpr qint64 kMaxFeedBytes = 64 * 1024;
constexpr std::size_t kMaxVersionLength = 64;
// Dynamic property names set on the reply: why the updater aborted it, and how many redirects it
// has followed so far.
constexpr const char* kAbortReason = "velmoraAbortReason";
constexpr const char* kRedirects = "velmoraRedirects";
// A redirect loop ends here at the latest (Qt's own limit is higher and ends it without an error).
constexpr int kMaxRedirects = 10;

// The parts of a feed that passed parseFeed; page has already passed isAcceptedUrl.
struct Offer {
    QString version;
    QString build;
    QUrl page;
};

// The feed's offer; none when the feed is not the object described in the header.
std::optional<Offer> parseFeed(const QByteArray& body) {
    // allow_exceptions is false, so malformed JSON yields a discarded value instead of throwing.
    const auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return std::nullopt;
    }
    // Gives a value only for a present string member, so "build": 31 (a number) counts as missing
    // and rejects the feed.
    const auto text = [&](const char* key) -> std::optional<std::string> {
        const auto it = json.find(key);
        if (it == json.end() || !it->is_string()) {
            return std::nullopt;
        }
        return it->get<std::string>();
    };
    const auto version = text("version");
    const auto build = text("build");
    const auto url = text("url");
    // version must be 1 to 64 characters, build must pass StagedExtensions::isSafeBuild, and url
    // must be a string.
    if (!version || version->empty() || version->size() > kMaxVersionLength || !build ||
        !StagedExtensions::isSafeBuild(*build) || !url) {
        return std::nullopt;
    }
    // Strict parsing leaves a malformed address invalid, and isAcceptedUrl then rejects it.
    const QUrl page(QString::fromStdString(*url), QUrl::StrictMode);
    if (!Updater::isAcceptedUrl(page)) {
        return std::nullopt;
    }
    return Offer{QString::fromStdString(*version), QString::fromStdString(*build), page};
}

// Why a request for the feed failed: its network error and the HTTP status of the last answer
// it got (0: none).
QString failureReason(QNetworkReply::NetworkError error, int status) {
    // Errors below the content errors are the connection's (network, proxy): the status, if any,
    // is that of a redirect on the way, not the server's answer.
    if ((error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
        status == 0) {
        // For example, a refused connection with status 0 gives this text, while a 404 (a content
        // error, not a connection one) gives "the server answered 404."
        return Updater::tr("the server could not be reached.");
    }
    return Updater::tr("the server answered %1.").arg(status);
}

}  // namespace

// Missing keys read as empty; an empty feed address switches updates off in the constructor.
Updater::Options Updater::defaultOptions() {
    const auto& bundle = platform::Bundle::main();
    Options options;
    options.feedUrl = QString::fromStdString(bundle.string("VMUpdateFeedURL").value_or(""));
    options.currentBuild = QString::fromStdString(bundle.string("CFBundleVersion").value_or(""));
    return options;
}

bool Updater::isAcceptedUrl(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) {
        return false;
    }
    return url.scheme() == QLatin1String("https") ||
           (url.scheme() == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1"));
}

// feedUrl_ reads options_.feedUrl, not the moved-from parameter; this works because options_ is
// declared before feedUrl_.
Updater::Updater(MainQueue& mainQueue, Options options, QObject* parent)
    : QObject(parent),
      mainQueue_(mainQueue),
      options_(std::move(options)),
      feedUrl_(options_.feedUrl, QUrl::StrictMode) {
    // outcome() is derived from state, version and message, so each of their signals also
    // announces an outcome change.
    for (auto signal :
         {&Updater::stateChanged, &Updater::availableVersionChanged, &Updater::messageChanged}) {
        connect(this, signal, this, &Updater::outcomeChanged);
    }
    // With no feed, nothing is scheduled and the state stays Off.
    if (options_.feedUrl.isEmpty()) {
        conclude(State::Off, tr("Updates are off: this build has no update feed."));
        return;
    }
    // Checks at once, then on the schedule; queued work holds the updater weakly.
    const auto check = [this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock()) {
            checkForUpdates();
        }
    };
    // The first check is queued rather than run here, so it starts after construction returns.
    // schedule_ is kept so the destructor can cancel the repeating check.
    mainQueue_.async(check);
    schedule_ = mainQueue_.every(options_.interval, check);
}

// The reply is disconnected before abort() so that the finished signal abort emits cannot reach
// onReplyFinished on an object being destroyed.
Updater::~Updater() {
    if (schedule_) {
        schedule_->cancel();
    }
    if (timeout_) {
        timeout_->cancel();
    }
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
    }
}

// The order of tests matters: no feed gives Off, a running request makes a scheduled or user check
// return quietly, and a refused address fails before any request is sent.
void Updater::checkForUpdates() {
    if (options_.feedUrl.isEmpty()) {
        logger().info("Update check skipped: no update feed is configured");
        conclude(State::Off, tr("Updates are off: this build has no update feed."));
        return;
    }
    if (reply_) {
        return;
    }
    if (!isAcceptedUrl(feedUrl_)) {
        logger().error("The update feed is not an https address; no check made");
        conclude(State::Failed, tr("the update feed is not a secure (https) address."));
        return;
    }
    // Concluding Checking also replaces any earlier failure message.
    conclude(State::Checking, tr("Checking for updates…"));
    QNetworkRequest request(feedUrl_);
    // With this policy Qt follows a redirect only after redirectAllowed is emitted; the redirected
    // handler below either emits it or aborts.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setRawHeader("Accept", "application/json");
    QNetworkReply* reply = network_.get(request);
    reply_ = reply;
    // The count lives on the reply itself. The 11th redirect aborts with "redirects"; an address
    // that is not accepted aborts with "redirect".
    connect(reply, &QNetworkReply::redirected, this, [reply](const QUrl& target) {
        const int redirects = reply->property(kRedirects).toInt() + 1;
        reply->setProperty(kRedirects, redirects);
        if (redirects > kMaxRedirects) {
            reply->setProperty(kAbortReason, QStringLiteral("redirects"));
            reply->abort();
        } else if (isAcceptedUrl(target)) {
            emit reply->redirectAllowed();
        } else {
            reply->setProperty(kAbortReason, QStringLiteral("redirect"));
            reply->abort();
        }
    });
    // Qt's network thread reads on while the main thread has yet to see what came, so the reply's
    // buffer is what bounds the memory: it holds one byte more than a feed may, enough to tell
    // that the feed is too large. A declared length above the limit ends it before that. (Not
    // downloadProgress: Qt leaves some of those out, the last one too.)
    reply->setReadBufferSize(kMaxFeedBytes + 1);
    // Aborts only a running reply, so a reply that has already finished is not aborted a second
    // time. A "size" abort reaches the feed step in onReplyFinished as no feed, so the message
    // becomes "the update feed could not be read."
    const auto refuseLarger = [reply](qint64 bytes) {
        if (bytes > kMaxFeedBytes && reply->isRunning()) {
            reply->setProperty(kAbortReason, QStringLiteral("size"));
            reply->abort();
        }
    };
    // A missing Content-Length reads as 0 and passes; a declared 70000 bytes aborts at once.
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, refuseLarger] {
        refuseLarger(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    });
    // The buffer holds at most 65537 bytes, so more than 65536 available means the feed is over
    // the limit.
    connect(reply, &QNetworkReply::readyRead, this,
            [reply, refuseLarger] { refuseLarger(reply->bytesAvailable()); });
    connect(reply, &QNetworkReply::finished, this, &Updater::onReplyFinished);
    // The QPointer lets a reply that was already deleted be skipped. The check fires after
    // options_.timeout, which is 30 seconds by default.
    timeout_ = std::make_shared<platform::WorkItem>([reply = QPointer<QNetworkReply>(reply)] {
        if (reply && reply->isRunning()) {
            reply->setProperty(kAbortReason, QStringLiteral("timeout"));
            reply->abort();
        }
    });
    mainQueue_.asyncAfter(options_.timeout, timeout_);
}

// reply_ is cleared first so a new check may start. The timeout is cancelled because the reply has
// ended.
void Updater::onReplyFinished() {
    QNetworkReply* reply = reply_.data();
    reply_.clear();
    if (timeout_) {
        timeout_->cancel();
        timeout_.reset();
    }
    if (reply == nullptr) {
        return;
    }
    // deleteLater frees the reply only once control returns to the event loop, so reading it below
    // stays valid.
    reply->deleteLater();
    // An empty reason means that the updater did not abort this reply itself.
    const QString reason = reply->property(kAbortReason).toString();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reason == QLatin1String("timeout")) {
        logger().error("Update check failed: no answer in time");
        conclude(State::Failed, tr("the server did not answer."));
        return;
    }
    // A redirect loop may also end before the limit, without an error and with no final answer
    // (Qt then reports a status such as 100).
    const bool finalAnswer = status >= 200 && (status < 300 || status >= 400);
    const bool endlessRedirects = reason.isEmpty() && reply->error() == QNetworkReply::NoError &&
                                  !finalAnswer && reply->property(kRedirects).toInt() > 0;
    if (reason == QLatin1String("redirects") || endlessRedirects) {
        logger().error("Update check failed: the server keeps redirecting (" +
                       std::to_string(reply->property(kRedirects).toInt()) + " redirects)");
        conclude(State::Failed, tr("the server redirects too often."));
        return;
    }
    if (reason == QLatin1String("redirect")) {
        logger().error("Update check failed: redirected to an address that is not https");
        conclude(State::Failed, tr("the server redirected to an insecure address."));
        return;
    }
    // Any status other than 200 fails here, even a 204 without an error ("the server answered
    // 204.").
    if (reason.isEmpty() && (reply->error() != QNetworkReply::NoError || status != 200)) {
        // Neither the address nor Qt's error text (which names it) goes to the log.
        logger().error("Update check failed: network error " + std::to_string(int(reply->error())) +
                       ", HTTP status " + std::to_string(status));
        conclude(State::Failed, failureReason(reply->error(), status));
        return;
    }
    // A reply that the updater aborted (only "size" can reach this line) is not parsed and counts
    // as an unreadable feed.
    const auto feed = reason.isEmpty() ? parseFeed(reply->readAll()) : std::nullopt;
    if (!feed) {
        logger().error("Update check failed: the feed is not a valid update feed");
        conclude(State::Failed, tr("the update feed could not be read."));
        return;
    }
    // An update is offered only for a strictly higher build; an equal or older build means the
    // program is up to date.
    if (NumericCompare::compare(feed->build.toStdString(), options_.currentBuild.toStdString()) >
        0) {
        logger().info("Update available: version " + feed->version.toStdString() + " (" +
                      feed->build.toStdString() + ")");
        offer(feed->version, feed->page);
        return;
    }
    // Clears a previously offered version and page so they do not outlive a check that found
    // nothing newer.
    offer(QString(), QUrl());
    conclude(State::UpToDate, tr("Velmora is up to date."));
}

// Each value emits its signal only on change. An empty version only clears the offer and leaves
// the state to the caller.
void Updater::offer(const QString& version, const QUrl& page) {
    if (availableVersion_ != version) {
        availableVersion_ = version;
        emit availableVersionChanged();
    }
    if (downloadPage_ != page) {
        downloadPage_ = page;
        emit downloadPageChanged();
    }
    if (!version.isEmpty()) {
        conclude(State::UpdateAvailable, tr("Velmora %1 is available.").arg(version));
    }
}

// For Failed the message finishes the sentence: "the server answered 404." becomes "Couldn't check
// for updates: the server answered 404." The final return covers values outside the enum.
QString Updater::outcomeText(UpdaterState state, const QString& version, const QString& message) {
    switch (state) {
        case State::Off:
        case State::Idle:
            return {};
        case State::Checking:
            return tr("Checking for updates…");
        case State::UpToDate:
            return tr("Velmora is up to date.");
        case State::UpdateAvailable:
            return tr("Velmora %1 is available.").arg(version);
        case State::Failed:
            return message.isEmpty() ? tr("Couldn't check for updates.")
                                     : tr("Couldn't check for updates: %1").arg(message);
    }
    return {};
}

QString Updater::outcome() const {
    return outcomeText(state_, availableVersion_, message_);
}

// The message is set before the state, so stateChanged listeners already see the new message.
// Because both signals feed outcomeChanged, one conclusion can emit outcomeChanged twice.
void Updater::conclude(State state, const QString& message) {
    setMessage(message);
    if (state_ != state) {
        state_ = state;
        emit stateChanged();
    }
}

void Updater::setMessage(const QString& message) {
    if (message_ != message) {
        message_ = message;
        emit messageChanged();
    }
}

}  // namespace velmora
