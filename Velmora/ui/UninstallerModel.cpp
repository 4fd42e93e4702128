/*
 * Forwards the uninstaller to QML. Phase and notice texts are read from it on each access, its
 * phaseChanged and noticeChanged are relayed as this object's signals, and the four actions call
 * straight through.
 */
#include "Velmora/ui/UninstallerModel.h"

#include "Velmora/extension/Uninstaller.h"

namespace velmora::ui {

UninstallerModel::UninstallerModel(Uninstaller& uninstaller, QObject* parent)
    : QObject(parent), uninstaller_(uninstaller) {
    // These connect signal to signal, so each change is relayed without keeping any state here.
    connect(&uninstaller_, &Uninstaller::phaseChanged, this, &UninstallerModel::phaseChanged);
    connect(&uninstaller_, &Uninstaller::noticeChanged, this, &UninstallerModel::noticeChanged);
}

UninstallPhase UninstallerModel::phase() const {
    return uninstaller_.phase();
}

QString UninstallerModel::noticeTitle() const {
    return uninstaller_.noticeTitle();
}

QString UninstallerModel::noticeText() const {
    return uninstaller_.noticeText();
}

void UninstallerModel::begin() {
    uninstaller_.begin();
}

void UninstallerModel::confirm() {
    uninstaller_.confirm();
}

void UninstallerModel::cancel() {
    uninstaller_.cancel();
}

void UninstallerModel::acknowledge() {
    uninstaller_.acknowledge();
}

}  // namespace velmora::ui
