#pragma once

#include <QObject>
#include <QString>

#include "Velmora/extension/ExtensionInstaller.h"

namespace velmora::ui {

// The camera daemon's installer as the onboarding and the settings read it: its status as an enum
// plus the failure's message and the status label, and the build numbers of the last answer
// (empty for none). The requests only start work whose outcome comes back through the status.
// Main thread only; the installer must outlive this object.
class InstallerModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(velmora::installerstatus::InstallerStatus status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(QString statusLabel READ statusLabel NOTIFY statusLabelChanged)
    Q_PROPERTY(QString activatedVersion READ activatedVersion NOTIFY activatedVersionChanged)
    Q_PROPERTY(QString awaitingVersion READ awaitingVersion NOTIFY awaitingVersionChanged)

public:
    explicit InstallerModel(ExtensionInstaller& installer, QObject* parent = nullptr);

    [[nodiscard]] InstallerStatus status() const { return status_; }
    [[nodiscard]] const QString& message() const { return message_; }
    [[nodiscard]] const QString& statusLabel() const { return statusLabel_; }
    [[nodiscard]] const QString& activatedVersion() const { return activatedVersion_; }
    [[nodiscard]] const QString& awaitingVersion() const { return awaitingVersion_; }

    Q_INVOKABLE void activate(bool isRetry = false);
    Q_INVOKABLE void deactivate();
    Q_INVOKABLE void refreshStatus();
    Q_INVOKABLE void openApprovalSettings();

signals:
    void statusChanged();
    void messageChanged();
    void statusLabelChanged();
    void activatedVersionChanged();
    void awaitingVersionChanged();

private:
    void refresh();

    ExtensionInstaller& installer_;
    InstallerStatus status_ = InstallerStatus::Idle;
    QString message_;
    QString statusLabel_;
    QString activatedVersion_;
    QString awaitingVersion_;
};

}  // namespace velmora::ui
