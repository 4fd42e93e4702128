/*
 * Builds the default install-location options and replaces only the folder opener, which hands the
 * folder URL to QDesktopServices::openUrl.
 */
#include "Velmora/ui/DesktopInstallLocation.h"

#include <QDesktopServices>

namespace velmora::ui {

InstallLocation::Options desktopInstallLocation() {
    InstallLocation::Options options = InstallLocation::defaultOptions();
    options.openFolder = [](const QUrl& folder) { return QDesktopServices::openUrl(folder); };
    return options;
}

}  // namespace velmora::ui
