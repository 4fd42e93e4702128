#pragma once

#include <QString>
#include <QStringList>

#include <vector>

#include "Velmora/core/model/InstallerStatus.h"
#include "Velmora/core/screens/PaletteColor.h"

namespace velmora {

// What the settings screen's camera-daemon section shows for the installer's status: a badge
// (symbol and tint), a title, an explanation and the actions that fit. A pending restart of the
// lifecycle wins over every installer status.
struct ExtensionStatusView {
    using Status = InstallerStatus;

    // The buttons, by what they do.
    enum class Action {
        Install,
        OpenSettings,
        TryAgain,
        Remove,
        MoveToApplications,
        RevealInFiles
    };

    QString symbol;
    PaletteColor tint = PaletteColor::Coral;
    QString title;
    // Text that is not ours (a failure's message) arrives here as it is: show it as plain text.
    QString detail;
    std::vector<Action> actions;
    // The small progress indicator beside the title.
    bool busy = false;

    // failureMessage: the message of Failed; ignored otherwise.
    [[nodiscard]] static ExtensionStatusView of(Status status, const QString& failureMessage,
                                                bool restartNeeded);

    // The button's label.
    [[nodiscard]] static QString label(Action action);
};

}  // namespace velmora
