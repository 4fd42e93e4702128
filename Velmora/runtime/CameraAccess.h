#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "platform/CameraSystem.h"

namespace velmora {

class MainQueue;

// Whether the program may use the camera. Linux has no per-program camera permission outside a
// sandbox: there access is granted when PipeWire answers (the camera system's authorisation).
// Inside a sandbox (Flatpak) the desktop portal's Camera interface decides: request() asks it
// (org.freedesktop.portal.Camera.AccessCamera, its answer arriving as the Response of the
// request object), and the status stays "not determined" until it answered.
//
// openPrivacySettings() opens the desktop's camera privacy panel when one is known (GNOME's
// Settings, "camera" panel), started directly, never through a shell; privacyPanelKnown says
// whether there is one.
//
// Main thread only; the camera system and the main queue must outlive it.
class CameraAccess final : public QObject {
    Q_OBJECT

public:
    enum class Status { notDetermined, restricted, denied, authorized };

    // A program and its arguments that open a settings panel.
    struct Command {
        QString program;
        QStringList arguments;
    };
    // Starts a program detached; true when it started.
    using Launcher = std::function<bool(const Command&)>;

    struct Config {
        // Whether the program runs in a sandbox; null: whether "/.flatpak-info" exists.
        std::function<bool()> isSandboxed;
        // The bus of the desktop portal; empty: the session bus.
        QString portalBusAddress;
        // The desktop's camera privacy panel; null: the known panel of $XDG_CURRENT_DESKTOP
        // whose program is installed.
        std::function<std::optional<Command>()> privacyPanel;
        // null: QProcess::startDetached.
        Launcher launch;
    };

    CameraAccess(std::shared_ptr<platform::CameraSystem> cameras, MainQueue& mainQueue,
                 Config config = {}, QObject* parent = nullptr);
    ~CameraAccess() override;

    [[nodiscard]] Status status() const { return status_; }
    [[nodiscard]] bool privacyPanelKnown() const { return panel_.has_value(); }
    // Whether a sandbox's portal decides (else PipeWire answering is the permission).
    [[nodiscard]] bool sandboxed() const { return sandboxed_; }

    // Reads the status again (outside a sandbox: asks the camera system; inside: keeps the
    // portal's last answer).
    void refresh();
    // Asks for access; the status follows the answer on the main thread.
    void request();
    // Opens the camera privacy panel; false when none is known or it did not start.
    bool openPrivacySettings();

    // The known camera privacy panel for a value of $XDG_CURRENT_DESKTOP whose program
    // `installed` finds (a program name to its path; empty: not installed).
    [[nodiscard]] static std::optional<Command> knownPrivacyPanel(
        const QString& currentDesktop, const std::function<QString(const QString&)>& installed);

signals:
    void statusChanged();

private:
    void setStatus(Status status);
    void askPortal();

    const std::shared_ptr<platform::CameraSystem> cameras_;
    MainQueue& mainQueue_;
    const Config config_;
    const bool sandboxed_;
    const std::optional<Command> panel_;
    Status status_ = Status::notDetermined;
    // Alive while the object is: answers arriving later check it.
    const std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmora
