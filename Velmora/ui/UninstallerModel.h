#pragma once

#include <QObject>
#include <QString>

#include "Velmora/extension/Uninstaller.h"

namespace velmora::ui {

// The uninstaller as the screens drive it: begin() asks for the confirmation (phase Confirming),
// confirm() or cancel() answers it; while phase is Notice, noticeTitle and noticeText are shown
// and acknowledge() moves on. The program quits at the end.
// Main thread only; the uninstaller must outlive this object.
class UninstallerModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(velmora::uninstallphase::UninstallPhase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QString noticeTitle READ noticeTitle NOTIFY noticeChanged)
    Q_PROPERTY(QString noticeText READ noticeText NOTIFY noticeChanged)

public:
    explicit UninstallerModel(Uninstaller& uninstaller, QObject* parent = nullptr);

    [[nodiscard]] UninstallPhase phase() const;
    [[nodiscard]] QString noticeTitle() const;
    [[nodiscard]] QString noticeText() const;

    Q_INVOKABLE void begin();
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void acknowledge();

signals:
    void phaseChanged();
    void noticeChanged();

private:
    Uninstaller& uninstaller_;
};

}  // namespace velmora::ui
