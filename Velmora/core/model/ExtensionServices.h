#pragma once

#include <QObject>

#include <optional>
#include <string>

namespace velmora {

// The camera daemon's installer and its lifecycle as the model sees them. The tray program's core
// does not link the extension layer, so the model reaches both through this interface; the
// extension layer implements it over ExtensionInstaller and ExtensionLifecycle and owns them.
//
// Main thread only. Signals are emitted on the main thread.
class ExtensionServices : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~ExtensionServices() override;

    // The installer's status is `installed`.
    [[nodiscard]] virtual bool installed() const = 0;
    // The lifecycle's state is `healthy`.
    [[nodiscard]] virtual bool healthy() const = 0;
    // The lifecycle's state is `restartNeeded`.
    [[nodiscard]] virtual bool restartNeeded() const = 0;
    // The installer's records: the build of the daemon the system runs; none when none is.
    [[nodiscard]] virtual std::optional<std::string> activatedVersion() const = 0;
    // The installer's refreshStatus.
    virtual void refreshStatus() = 0;
    // The lifecycle's evaluate(isRecheck).
    virtual void evaluate(bool isRecheck) = 0;

signals:
    // Any published field of the installer or of the lifecycle changed.
    void announced();
    // The lifecycle's state changed.
    void lifecycleStateChanged();
};

}  // namespace velmora
