#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include "Velmora/extension/Updater.h"

namespace velmora::ui {

// The program's updater as the settings read it: its state as an enum, the version on offer and
// its download page (empty when none), the failure's message, and the one line that tells the
// outcome of a check (empty before any and while updates are off).
// Main thread only; the updater must outlive this object.
class UpdaterModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(velmora::UpdaterState state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString availableVersion READ availableVersion NOTIFY availableVersionChanged)
    Q_PROPERTY(QUrl downloadPage READ downloadPage NOTIFY downloadPageChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(QString outcome READ outcome NOTIFY outcomeChanged)

public:
    explicit UpdaterModel(Updater& updater, QObject* parent = nullptr);

    [[nodiscard]] UpdaterState state() const;
    [[nodiscard]] QString availableVersion() const;
    [[nodiscard]] QUrl downloadPage() const;
    [[nodiscard]] QString message() const;
    [[nodiscard]] QString outcome() const;

    // The line for a state: what a check found, or that one runs.
    [[nodiscard]] static QString outcomeText(UpdaterState state,
                                             const QString& version, const QString& message);

    // A check the user asked for.
    Q_INVOKABLE void checkForUpdates();

signals:
    void stateChanged();
    void availableVersionChanged();
    void downloadPageChanged();
    void messageChanged();
    void outcomeChanged();

private:
    Updater& updater_;
};

}  // namespace velmora::ui
