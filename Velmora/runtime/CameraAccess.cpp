/*
 * Tracks whether the camera may be used, by one of two paths chosen once at construction. Outside
 * a sandbox refresh() maps the camera system's authorisation to a status and request() asks the
 * camera system, then reads it again on the main queue. Inside one refresh() keeps the last answer
 * and request() calls the portal's AccessCamera over D-Bus, listening for the Response signal at a
 * request path worked out beforehand; PortalAnswer turns the response code into a status. The
 * shared alive_ flag, cleared in the destructor, lets late answers notice the object is gone;
 * setStatus emits statusChanged only on a change.
 */
#include "Velmora/runtime/CameraAccess.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QVariantMap>

#include <atomic>
#include <utility>

#include "Velmora/runtime/MainQueue.h"
#include "platform/Log.h"

namespace velmora {

namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kCameraInterface = "org.freedesktop.portal.Camera";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr const char* kPortalConnectionName = "velmora-camera-portal";

const platform::Log& logger() {
    // A function-local static: made once, on first use.
    static const platform::Log log("com.qelvarn.velmora", "CameraAccess");
    return log;
}

QDBusConnection portalBus(const QString& address) {
    // An empty address means the session bus; any other opens a named connection to that address.
    if (address.isEmpty()) {
        return QDBusConnection::sessionBus();
    }
    return QDBusConnection::connectToBus(address, QString::fromLatin1(kPortalConnectionName));
}

// The request object the portal makes for `token`, known before the call so that its answer
// cannot arrive unheard.
QString requestPath(const QDBusConnection& bus, const QString& token) {
    // For example, a base service ":1.42" becomes "1_42", giving
    // "/org/freedesktop/portal/desktop/request/1_42/velmora7" for token "velmora7".
    QString sender = bus.baseService();
    sender.remove(0, 1);  // the leading ':'
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("%1/request/%2/%3").arg(QLatin1String(kPortalPath), sender, token);
}

}  // namespace

// Receives the portal's Response signal for one request.
class PortalAnswer final : public QObject {
    Q_OBJECT

public:
    explicit PortalAnswer(std::function<void(uint)> done) : done_(std::move(done)) {}

public slots:
    // done_ is emptied before it is called, so a second Response reaches no callback; the object
    // deletes itself after each one.
    void onResponse(uint response, const QVariantMap&) {
        if (done_) {
            auto done = std::exchange(done_, {});
            done(response);
        }
        deleteLater();
    }

private:
    std::function<void(uint)> done_;
};

// Config hooks take precedence over probing, and both values are fixed for the object's life.
CameraAccess::CameraAccess(std::shared_ptr<platform::CameraSystem> cameras, MainQueue& mainQueue,
                           Config config, QObject* parent)
    : QObject(parent),
      cameras_(std::move(cameras)),
      mainQueue_(mainQueue),
      config_(std::move(config)),
      sandboxed_(config_.isSandboxed ? config_.isSandboxed()
                                     : QFile::exists(QStringLiteral("/.flatpak-info"))),
      panel_(config_.privacyPanel
                 ? config_.privacyPanel()
                 : knownPrivacyPanel(
                       qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
                       [](const QString& name) { return QStandardPaths::findExecutable(name); })) {
    // Outside a sandbox the status reflects the camera system at once; inside it stays
    // notDetermined.
    refresh();
}

// Answers that arrive later find the flag false or their weak pointer expired, and do nothing.
CameraAccess::~CameraAccess() {
    *alive_ = false;
}

std::optional<CameraAccess::Command> CameraAccess::knownPrivacyPanel(
    const QString& currentDesktop, const std::function<QString(const QString&)>& installed) {
    // The value is a colon-separated list: "ubuntu:GNOME" skips "ubuntu" and matches "GNOME"
    // case-insensitively; an empty value gives no panel.
    const auto desktops = currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const auto& desktop : desktops) {
        if (desktop.compare(QLatin1String("GNOME"), Qt::CaseInsensitive) == 0) {
            const QString program = installed(QStringLiteral("gnome-control-center"));
            if (!program.isEmpty()) {
                return Command{program, {QStringLiteral("camera")}};
            }
        }
    }
    return std::nullopt;
}

void CameraAccess::refresh() {
    if (sandboxed_) {
        return;
    }
    // A missing camera system counts as denied.
    switch (cameras_ ? cameras_->authorization() : platform::CameraAuthorization::Denied) {
        case platform::CameraAuthorization::Authorized:
            setStatus(Status::authorized);
            break;
        case platform::CameraAuthorization::Denied:
            setStatus(Status::denied);
            break;
        case platform::CameraAuthorization::NotDetermined:
            setStatus(Status::notDetermined);
            break;
    }
}

void CameraAccess::request() {
    if (sandboxed_) {
        askPortal();
        return;
    }
    // With no camera system a request does nothing and the status stays as it is.
    if (!cameras_) {
        return;
    }
    // The answer's flag plays no part: the status is read again on the main thread.
    cameras_->requestAccess([this, alive = std::weak_ptr<bool>(alive_)](bool) {
        // Moved onto the main queue before touching the object, where the alive flag is checked
        // first.
        mainQueue_.async([this, alive] {
            if (const auto isAlive = alive.lock(); isAlive && *isAlive) {
                refresh();
            }
        });
    });
}

void CameraAccess::askPortal() {
    // Shared by every instance, so each request in the process gets its own token: velmora1,
    // velmora2, and so on.
    static std::atomic<int> nextToken{1};
    QDBusConnection bus = portalBus(config_.portalBusAddress);
    if (!bus.isConnected()) {
        logger().error("The desktop portal cannot be reached: " +
                       bus.lastError().message().toStdString());
        // An unreachable portal cannot decide, so access is reported restricted.
        setStatus(Status::restricted);
        return;
    }
    const QString token = QStringLiteral("velmora%1").arg(nextToken.fetch_add(1));
    // The path is known and the signal connected before the call is sent, so a Response that comes
    // right after the call is heard.
    const QString path = requestPath(bus, token);
    auto* answer = new PortalAnswer([this, alive = std::weak_ptr<bool>(alive_)](uint response) {
        if (const auto isAlive = alive.lock(); !isAlive || !*isAlive) {
            return;
        }
        // 0: granted; 1: the user said no; 2: the portal ended the request otherwise.
        setStatus(response == 0 ? Status::authorized
                                : (response == 1 ? Status::denied : Status::restricted));
    });
    // Parented to this object, so it is deleted with it if no Response ever comes.
    answer->setParent(this);
    bus.connect(QString::fromLatin1(kPortalService), path, QString::fromLatin1(kRequestInterface),
                QStringLiteral("Response"), answer, SLOT(onResponse(uint, QVariantMap)));
    auto message = QDBusMessage::createMethodCall(
        QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
        QString::fromLatin1(kCameraInterface), QStringLiteral("AccessCamera"));
    // handle_token makes the portal name its request object after the token, matching the path
    // computed above.
    message << QVariantMap{{QStringLiteral("handle_token"), token}};
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, answer](QDBusPendingCallWatcher*) {
                watcher->deleteLater();
                // On success the returned path goes unused: the answer comes through Response. On
                // error no Response is awaited, so the listener is dropped and access reported
                // restricted.
                const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
                if (reply.isError()) {
                    logger().error("The desktop portal refused the camera request: " +
                                   reply.error().message().toStdString());
                    answer->deleteLater();
                    setStatus(Status::restricted);
                }
            });
}

bool CameraAccess::openPrivacySettings() {
    if (!panel_) {
        return false;
    }
    // Config.launch, when set, replaces starting the process.
    const bool started = config_.launch
                             ? config_.launch(*panel_)
                             : QProcess::startDetached(panel_->program, panel_->arguments);
    if (!started) {
        logger().error("Could not start " + panel_->program.toStdString());
    }
    return started;
}

void CameraAccess::setStatus(Status status) {
    // An unchanged status emits nothing.
    if (status == status_) {
        return;
    }
    status_ = status;
    emit statusChanged();
}

}  // namespace velmora

#include "CameraAccess.moc"
