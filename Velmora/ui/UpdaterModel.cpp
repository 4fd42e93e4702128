/*
 * Exposes the updater to QML. Every property reads the updater on demand, and its four change
 * signals are relayed one to one. outcome is a line built from state, version and message, and it
 * is announced again whenever any of those three changes.
 */
#include "Velmora/ui/UpdaterModel.h"

#include "Velmora/extension/Updater.h"

namespace velmora::ui {

// The updater's own signals already fire only on a real change.
UpdaterModel::UpdaterModel(Updater& updater, QObject* parent) : QObject(parent), updater_(updater) {
    connect(&updater_, &Updater::stateChanged, this, &UpdaterModel::stateChanged);
    connect(&updater_, &Updater::availableVersionChanged, this,
            &UpdaterModel::availableVersionChanged);
    connect(&updater_, &Updater::downloadPageChanged, this, &UpdaterModel::downloadPageChanged);
    connect(&updater_, &Updater::messageChanged, this, &UpdaterModel::messageChanged);
    // The download page is left out because the outcome line does not use it.
    for (auto signal : {&Updater::stateChanged, &Updater::availableVersionChanged,
                        &Updater::messageChanged}) {
        connect(&updater_, signal, this, &UpdaterModel::outcomeChanged);
    }
}

QString UpdaterModel::outcomeText(UpdaterState state, const QString& version,
                                  const QString& message) {
    using State = UpdaterState;
    // For example, UpdateAvailable with version "2.1" gives "Velmora 2.1 is available.", and
    // Failed with an empty message gives the line without a colon.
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
    // This is reached only for a value outside the listed cases, which yields an empty line.
    return {};
}

QString UpdaterModel::outcome() const {
    return outcomeText(state(), updater_.availableVersion(), updater_.message());
}

UpdaterState UpdaterModel::state() const {
    // Both spellings list the cases in the same order.
    return updater_.state();
}

QString UpdaterModel::availableVersion() const {
    return updater_.availableVersion();
}

QUrl UpdaterModel::downloadPage() const {
    return updater_.downloadPage();
}

QString UpdaterModel::message() const {
    return updater_.message();
}

void UpdaterModel::checkForUpdates() {
    updater_.checkForUpdates();
}

}  // namespace velmora::ui
