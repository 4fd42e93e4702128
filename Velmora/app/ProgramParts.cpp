/*
 * Carries out each launch step for the real program on top of an AppRoot. Questions about the
 * install location go to the desktop install-location helper and to two modal message boxes. The
 * model comes from the root and is registered with the single QML engine that the panel and toast
 * windows also load into, and the engine's quit request is forwarded to QuitOnSignals.
 * makeHotkeys() dereferences the root's coordinator, which only makeModel() builds, so makeModel()
 * must come first; makeMenu() skips the library's file dialogs while no screen models exist.
 */
#include "Velmora/app/ProgramParts.h"

#include <QMessageBox>
#include <QPushButton>

#include <filesystem>
#include <system_error>

#include "Velmora/app/AppRoot.h"
#include "Velmora/app/HotkeyManager.h"
#include "Velmora/app/QuitOnSignals.h"
#include "Velmora/app/coordinator/Coordinator.h"
#include "Velmora/core/model/AppState.h"
#include "Velmora/core/model/PanelState.h"
#include "Velmora/core/telemetry/TelemetryGate.h"
#include "Velmora/runtime/MainQueue.h"
#include "Velmora/shell/MenuController.h"
#include "Velmora/shell/PanelWindow.h"
#include "Velmora/shell/ToastWindow.h"
#include "Velmora/shell/TrayStatusItem.h"
#include "Velmora/shell/XInputClickSource.h"
#include "Velmora/ui/DesktopInstallLocation.h"
#include "Velmora/ui/LibraryModel.h"
#include "Velmora/ui/ScreenModels.h"
#include "Velmora/ui/WidgetFileDialogs.h"
#include "Velmora/ui/look/QmlHost.h"
#include "VelmoraShared/InstallLocationRule.h"
#include "platform/Bundle.h"
#include "platform/Defaults.h"
#include "platform/XdgPaths.h"

namespace velmora {

// installLocation_ is built from the root's main queue, so the root must outlive these parts.
ProgramParts::ProgramParts(AppRoot& root, QuitOnSignals& quit)
    : root_(root), quit_(quit), installLocation_(root.mainQueue(), ui::desktopInstallLocation()) {
    // Queued, so that the click that asked for it has been handled when the loops end.
    QObject::connect(
        &engine_, &QQmlEngine::quit, &engine_, [&quit] { quit.requestQuit(); },
        Qt::QueuedConnection);
}

ProgramParts::~ProgramParts() = default;

// MARK: - Where the program runs

bool ProgramParts::runsFromInstallRoot() {
    // Links are resolved where possible; on a resolution error the unresolved bundle root is used
    // as it is. Example: a program at /opt/Velmora is checked as the string "/opt/Velmora/".
    std::error_code ec;
    auto path = std::filesystem::weakly_canonical(platform::Bundle::main().root(), ec);
    if (ec) {
        path = platform::Bundle::main().root();
    }
    // A folder is in an install root when its path with a closing slash begins with one.
    return InstallLocationRule::allowsSystemExtension(path.string() + "/");
}

// Blocks in a modal loop until the box closes; any outcome other than one of the two added buttons
// maps to Other, and the launch then carries on in place.
LaunchParts::MoveChoice ProgramParts::askToMove() {
    QMessageBox alert(QMessageBox::Warning, QStringLiteral("Velmora"),
                      QObject::tr("Move Velmora to Applications"));
    alert.setInformativeText(
        QObject::tr("Velmora’s virtual camera can only be installed when the app runs from your "
                    "Applications folder. It’s running from another location right now, so the "
                    "camera won’t appear in Zoom, Meet, Slack, or Teams.") +
        QStringLiteral("\n\n") + QObject::tr("Move it to Applications and reopen?"));
    QPushButton* move =
        alert.addButton(QObject::tr("Move to Applications"), QMessageBox::AcceptRole);
    QPushButton* reveal = alert.addButton(QObject::tr("Reveal in Files"), QMessageBox::ActionRole);
    // Move is the default button, so Enter chooses it.
    alert.setDefaultButton(move);
    alert.exec();
    if (alert.clickedButton() == move) {
        return MoveChoice::Move;
    }
    if (alert.clickedButton() == reveal) {
        return MoveChoice::Reveal;
    }
    return MoveChoice::Other;
}

// True means the copy has been started and this process is to quit; the delegate then stops the
// launch.
bool ProgramParts::relocateToApplications() {
    return installLocation_.relocateToApplications();
}

void ProgramParts::revealAppInFinder() {
    installLocation_.revealAppInFinder();
}

// Only an OK button, so the single outcome is acknowledgment; the delegate has already revealed
// the program before this shows.
void ProgramParts::tellMoveFailed() {
    QMessageBox alert(QMessageBox::Warning, QStringLiteral("Velmora"),
                      QObject::tr("Couldn’t move Velmora automatically"));
    alert.setInformativeText(
        QObject::tr("Please drag Velmora into your Applications folder, then reopen it."));
    alert.addButton(QMessageBox::Ok);
    alert.exec();
}

void ProgramParts::registerWithDesktop() {
    installLocation_.registerDesktopEntryAtLaunch();
}

// MARK: - The pieces

void ProgramParts::startTelemetry() {
    root_.startTelemetry();
}

// Registration follows the build at once, so the engine carries the model's types before
// makeMenu() and makeToasts() load QML components into the same engine.
AppState& ProgramParts::makeModel() {
    AppState& app = root_.buildModel();
    root_.registerWith(engine_);
    return app;
}

std::shared_ptr<MenuController> ProgramParts::makeMenu(AppState& app) {
    // Every part is freshly made and handed to the controller; the panel loads its root component
    // from the shared engine, and screens is left empty.
    auto menu = MenuController::create(app, root_.mainQueue(),
                                       MenuController::Parts{
                                           .statusItem = std::make_unique<TrayStatusItem>(),
                                           .panel = std::make_unique<PanelWindow>(
                                               engine_, QUrl(QString::fromLatin1(kPanelRootUrl))),
                                           .clicks = std::make_unique<XInputClickSource>(),
                                           .screens = {},
                                       });
    // The library's file dialogs tell the panel (beginModal, endModal), so that it stays open
    // while a dialog is; what they remember stays among the program's own settings, which the
    // uninstaller removes.
    if (ui::ScreenModels* screens = root_.screens()) {
        // An empty config home leaves the dialogs' settings location untouched.
        if (const auto config = platform::XdgPaths::configHome(); !config.empty()) {
            ui::WidgetFileDialogs::keepSettingsIn(
                QString::fromStdString((config / "velmora").string()));
        }
        // The hooks hold only a weak pointer, so the dialogs handed to the library model neither
        // keep the menu alive nor call into one that has gone.
        std::weak_ptr<MenuController> weak = menu;
        screens->library().setFileDialogs(
            std::make_shared<ui::WidgetFileDialogs>(ui::WidgetFileDialogs::Hooks{
                .shown =
                    [weak] {
                        if (auto held = weak.lock()) {
                            held->beginModal();
                        }
                    },
                .closed =
                    [weak] {
                        if (auto held = weak.lock()) {
                            held->endModal();
                        }
                    },
            }));
    }
    return menu;
}

std::shared_ptr<void> ProgramParts::makeHotkeys(AppState& app) {
    // Returned as shared_ptr<void>: the delegate keeps the manager alive without seeing its type,
    // while the deleter fixed at creation still destroys a HotkeyManager. start() runs here, so
    // the shortcuts are registered before the toasts are made.
    auto manager = std::make_shared<HotkeyManager>(root_.coordinator(), app.hotkeys());
    manager->start();
    return manager;
}

std::unique_ptr<ToastPresenter> ProgramParts::makeToasts(AppState& app,
                                                         ToastPresenter::Anchor anchor) {
    // The toast window loads into the shared engine; anchor is the delegate's callback that
    // reports the panel's last known anchor.
    return std::make_unique<ToastPresenter>(
        app, root_.mainQueue(),
        std::make_unique<ToastWindow>(engine_, QUrl(QString::fromLatin1(kToastViewUrl))),
        std::move(anchor));
}

void ProgramParts::capture(const QString& event) {
    root_.telemetry().capture(event);
}

bool ProgramParts::quitRequested() {
    return quit_.quitRequested();
}

// Reads the onboarding key from the program's own user defaults, not from the app group's
// defaults.
bool ProgramParts::didCompleteOnboarding() {
    return root_.userDefaults()->boolValue(PanelState::kDidCompleteOnboardingKey);
}

}  // namespace velmora
