#pragma once

#include <QString>

#include <vector>

#include "Velmora/core/screens/PaletteColor.h"
#include "Velmora/extension/ExtensionInstaller.h"
#include "Velmora/runtime/CameraAccess.h"

namespace velmora {

// What the first-run flow shows: the card of each step (symbol, tint, title, body text and its
// buttons) by the camera access and the installer's status, and the footer's button. Pure
// functions of their arguments; the texts are localizable.
namespace OnboardingCards {

inline constexpr int kLastStep = 3;

struct Action {
    enum class Kind {
        install,             // "Install camera extension": activate
        approvalButton,      // "Open Settings to allow": open the approval settings
        retry,               // "Try again": activate
        moveToApplications,  // "Move to Applications"
        revealLink,          // "Reveal in Files"
        allowCamera,         // "Allow camera…": ask for camera access
        openCameraSettings,  // "Open Settings to allow": the camera privacy panel
    };
    Kind kind;
    QString label;
    // A prominent coral button of `width` points; a link otherwise.
    bool prominent = true;
    int width = 240;

    bool operator==(const Action&) const = default;
};

struct Card {
    QString symbol;  // empty: none (the approval guide)
    PaletteColor tint = PaletteColor::Coral;
    QString title;
    QString body;
    std::vector<Action> actions;
    // The "Setting up…" row of a pending install request.
    bool progress = false;
    // The animated guide to the approval settings takes the place of symbol and body.
    bool approvalGuide = false;
};

struct Footer {
    QString label;
    bool visible = true;
    bool enabled = true;
};

// Who decides on camera access: outside a sandbox PipeWire alone (a refusal means it does not
// answer); inside one the desktop portal, whose privacy panel may be known.
struct CameraHelp {
    bool sandboxed = false;
    bool privacyPanelKnown = false;
};

// The card of `step` (0...kLastStep). The camera privacy button is offered only in a sandbox
// where a privacy panel is known.
[[nodiscard]] Card card(int step, CameraAccess::Status camera, const CameraHelp& help,
                        const ExtensionInstaller::Status& installer);

// The footer's button at `step`: "Continue" before the last step (at step 2 hidden while a
// restart is pending and disabled while a request is pending, until skipping is allowed), "Get
// started" on it.
[[nodiscard]] Footer footer(int step, const ExtensionInstaller::Status& installer,
                            bool allowSkipDuringSetup);

// The note under the progress row once the install request is slow.
[[nodiscard]] QString slowHint();

}  // namespace OnboardingCards

}  // namespace velmora
