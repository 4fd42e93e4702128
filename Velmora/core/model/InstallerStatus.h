#pragma once

#include <QObject>

namespace velmora {

// What the user is shown about the camera daemon's installation, without a failure's text (the
// installer's status; the settings screen's rules read it too). Declared once, in a
// namespace of its own, so that QML reads it by name (InstallerStatus.…).
namespace installerstatus {
Q_NAMESPACE
enum class InstallerStatus {
    Idle,
    Requesting,
    NeedsApproval,
    WillCompleteAfterReboot,
    BlockedByPolicy,
    NeedsRelocation,
    Installed,
    Uninstalled,
    Failed,
};
Q_ENUM_NS(InstallerStatus)
}  // namespace installerstatus
using installerstatus::InstallerStatus;

}  // namespace velmora
