/*
 * Mirrors ExtensionInstaller's status and records into five properties, recomputing all of them
 * once at construction and whenever either installer signal fires, and passes the four requests
 * straight to the installer.
 */
#include "Velmora/ui/InstallerModel.h"

#include "Velmora/core/model/AssignChanged.h"
#include "Velmora/extension/ExtensionInstaller.h"

namespace velmora::ui {

namespace {

// A missing version reads as an empty string.
QString text(const std::optional<std::string>& value) {
    return QString::fromStdString(value.value_or(""));
}

}  // namespace

InstallerModel::InstallerModel(ExtensionInstaller& installer, QObject* parent)
    : QObject(parent), installer_(installer) {
    connect(&installer_, &ExtensionInstaller::statusChanged, this, &InstallerModel::refresh);
    connect(&installer_, &ExtensionInstaller::recordsChanged, this, &InstallerModel::refresh);
    // Run once here so the properties hold the installer's current values before QML first reads
    // them.
    refresh();
}

void InstallerModel::refresh() {
    const auto& status = installer_.status();
    // Both spellings list the cases in the same order.
    assignChanged(this, status_, status.kind(), &InstallerModel::statusChanged);
    assignChanged(this, message_, QString::fromStdString(status.reason()),
                  &InstallerModel::messageChanged);
    assignChanged(this, statusLabel_, installer_.statusLabel(),
                  &InstallerModel::statusLabelChanged);
    assignChanged(this, activatedVersion_, text(installer_.records().activatedVersion),
                  &InstallerModel::activatedVersionChanged);
    assignChanged(this, awaitingVersion_, text(installer_.records().awaitingVersion),
                  &InstallerModel::awaitingVersionChanged);
}

void InstallerModel::activate(bool isRetry) {
    installer_.activate(isRetry);
}

void InstallerModel::deactivate() {
    installer_.deactivate();
}

void InstallerModel::refreshStatus() {
    installer_.refreshStatus();
}

void InstallerModel::openApprovalSettings() {
    installer_.openApprovalSettings();
}

}  // namespace velmora::ui
