#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>

#include "platform/Clock.h"

class QNetworkReply;

namespace velmora::platform {
class WorkItem;
}

namespace velmora {

// Where the update check stands. Declared once, in a namespace of its own, so that QML reads it
// by name (UpdaterState.…).
namespace updaterstate {
Q_NAMESPACE
enum class UpdaterState {
    Off,   // no feed configured
    Idle,  // nothing checked yet
    Checking,
    UpToDate,
    UpdateAvailable,  // availableVersion and downloadPage name it
    Failed,           // message says why, in words that end a sentence
};
Q_ENUM_NS(UpdaterState)
}  // namespace updaterstate
using updaterstate::UpdaterState;

class MainQueue;

// The program's update check: a small client of a JSON feed over HTTPS. It checks when it is
// created, then on a schedule (daily), and whenever the user asks; when the feed names a newer
// build it offers that version's download page. It never downloads or runs code. The settings
// screen reads it as the QML singleton `Updater` of the import "Velmora.Model".
//
// The feed is one JSON object (UTF-8, at most 64 KiB):
//
//     {"version": "1.2.0", "build": "31", "url": "https://example.com/velmora/download"}
//
//   version  the version shown to the user (text, not empty)
//   build    the build number, digits and dots; newer when it ranks above this program's
//            CFBundleVersion, runs of digits compared by value ("10" is newer than "9")
//   url      the download page
//
// The feed's address is "VMUpdateFeedURL" of Info.json; empty or missing switches updates off.
// The feed and the download page must be https addresses; plain http is accepted only for the
// loopback address 127.0.0.1 (a local test server). Redirects to anything else are refused.
// The feed's address is never logged.
//
// Main thread only; its timers run on the main queue's clock.
class Updater : public QObject {
    Q_OBJECT
    Q_PROPERTY(velmora::updaterstate::UpdaterState state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString availableVersion READ availableVersion NOTIFY availableVersionChanged)
    Q_PROPERTY(QUrl downloadPage READ downloadPage NOTIFY downloadPageChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(QString outcome READ outcome NOTIFY outcomeChanged)

public:
    using State = UpdaterState;

    struct Options {
        QString feedUrl;       // empty: updates are off
        QString currentBuild;  // this program's CFBundleVersion
        std::chrono::nanoseconds interval = std::chrono::hours(24);
        std::chrono::nanoseconds timeout = std::chrono::seconds(30);
    };

    // The running program's Info.json.
    [[nodiscard]] static Options defaultOptions();

    // Whether an address is acceptable for the feed or the download page (see above).
    [[nodiscard]] static bool isAcceptedUrl(const QUrl& url);

    explicit Updater(MainQueue& mainQueue, Options options = defaultOptions(),
                     QObject* parent = nullptr);
    ~Updater() override;

    [[nodiscard]] State state() const { return state_; }
    [[nodiscard]] const QString& availableVersion() const { return availableVersion_; }
    [[nodiscard]] const QUrl& downloadPage() const { return downloadPage_; }
    [[nodiscard]] const QString& message() const { return message_; }
    // The one line that tells the outcome of a check: what it found, or that one runs; empty
    // before any and while updates are off.
    [[nodiscard]] QString outcome() const;
    // The line for a state.
    [[nodiscard]] static QString outcomeText(UpdaterState state, const QString& version,
                                             const QString& message);

    // The "Check for updates…" action. A check already under way is not started twice.
    Q_INVOKABLE void checkForUpdates();

signals:
    void stateChanged();
    void availableVersionChanged();
    void downloadPageChanged();
    void messageChanged();
    void outcomeChanged();

private:
    void onReplyFinished();
    void conclude(State state, const QString& message);
    void offer(const QString& version, const QUrl& page);
    void setMessage(const QString& message);

    MainQueue& mainQueue_;
    const Options options_;
    const QUrl feedUrl_;
    State state_ = State::Idle;
    QString availableVersion_;
    QUrl downloadPage_;
    QString message_;
    QNetworkAccessManager network_;
    QPointer<QNetworkReply> reply_;
    std::shared_ptr<platform::WorkItem> timeout_;
    std::shared_ptr<platform::WorkItem> schedule_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // held weakly by queued work
};

}  // namespace velmora
