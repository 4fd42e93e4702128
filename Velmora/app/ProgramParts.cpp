#include "Velmora/app/ProgramParts.h"

#include <QMessageBox>
#include <QPushButton>
#include <QQmlContext>

#include <filesystem>
#include <system_error>

#include "Velmora/app/HotkeyManager.h"
#include "Velmora/core/clips/ThumbnailProvider.h"
#include "Velmora/core/model/AppState.h"
#include "Velmora/core/system/MainQueue.h"
#include "Velmora/extension/ExtensionServicesHub.h"
#include "Velmora/shell/MenuController.h"
#include "Velmora/shell/PanelWindow.h"
#include "Velmora/shell/ToastWindow.h"
#include "Velmora/shell/TrayStatusItem.h"
#include "Velmora/shell/XInputClickSource.h"
#include "VelmoraShared/AppAliveLock.h"
#include "VelmoraShared/AppGroup.h"
#include "VelmoraShared/InstallLocationRule.h"
#include "platform/Bundle.h"
#include "platform/Defaults.h"
#include "platform/pipewire/PipeWireCameraSystem.h"
#include "platform/pipewire/VirtualCameraSystem.h"

namespace velmora {

const QUrl& ProgramParts::panelRootUrl() {
    // qt_add_qml_module puts a module's files under qrc:/<URI as a path>/ with the default
    // resource prefix "/": the module Velmora keeps its QML in Velmora/qml/.
    static const QUrl url(QStringLiteral("qrc:/Velmora/qml/PanelRoot.qml"));
    return url;
}

const QUrl& ProgramParts::toastViewUrl() {
    static const QUrl url(QStringLiteral("qrc:/Velmora/qml/ToastView.qml"));
    return url;
}

ProgramParts::ProgramParts(MainQueue& mainQueue)
    : mainQueue_(mainQueue),
      userDefaults_(platform::Defaults::open(
          platform::Bundle::main().identifier().value_or("com.qelvarn.velmora"))),
      telemetry_(std::make_shared<TelemetryGate>(
          mainQueue, TelemetryGate::Config{.bundle = platform::Bundle::main(),
                                           .userDefaults = userDefaults_})),
      installLocation_(mainQueue),
      interpolator_(platform::Bundle::main()),
      restyle_(renderer_, mainQueue) {}

ProgramParts::~ProgramParts() = default;

// MARK: - Where the program runs

bool ProgramParts::runsFromInstallRoot() {
    std::error_code ec;
    auto path = std::filesystem::weakly_canonical(platform::Bundle::main().root(), ec);
    if (ec) {
        path = platform::Bundle::main().root();
    }
    // A folder is in an install root when its path with a closing slash begins with one.
    return InstallLocationRule::allowsSystemExtension(path.string() + "/");
}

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

bool ProgramParts::relocateToApplications() {
    return installLocation_.relocateToApplications();
}

void ProgramParts::revealAppInFinder() {
    installLocation_.revealAppInFinder();
}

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
    telemetry_->start();
}

std::unique_ptr<AppState> ProgramParts::makeModel() {
    auto recorder = std::make_unique<RecordingEngine>(
        mainQueue_, std::make_shared<platform::PipeWireCameraSystem>("Velmora recorder"));
    const auto restyle = [this](const ClipMetadata& clip, LoopStyle style,
                                AppState::RestyleDone done) {
        restyle_.applyLoopStyle(clip, style, std::move(done));
    };
    recorder->setLoopRestyle(restyle);
    auto app = std::make_unique<AppState>(
        mainQueue_,
        AppState::Services{
            .recorder = std::move(recorder),
            .cameraSource = std::make_shared<CameraSource>(
                std::make_shared<platform::PipeWireCameraSystem>("Velmora"), mainQueue_),
            .viewerMirror = std::make_unique<ViewerMirror>(
                std::make_shared<platform::VirtualCameraSystem>("Velmora viewers"),
                platform::VirtualCameraSystem::uniqueID(), mainQueue_),
            .extension = ExtensionServicesHub::forProgram(*telemetry_, mainQueue_, background_),
            .userDefaults = userDefaults_,
            .appGroupDefaults = AppGroup::defaults(),
            .telemetry = telemetry_,
            .thumbnails = std::make_shared<ThumbnailProvider>(mainQueue_),
            .restyle = restyle,
            .clipStore = ClipStore::library(),
            .statePublisher = StatePublisher::container(),
            .holdAliveLock = [] { AppAliveLock::acquire(); },
        });
    engine_.rootContext()->setContextProperty(QStringLiteral("appState"), app.get());
    return app;
}

std::shared_ptr<MenuController> ProgramParts::makeMenu(AppState& app) {
    auto menu =
        MenuController::create(app, mainQueue_,
                               MenuController::Parts{
                                   .statusItem = std::make_unique<TrayStatusItem>(),
                                   .panel = std::make_unique<PanelWindow>(engine_, panelRootUrl()),
                                   .clicks = std::make_unique<XInputClickSource>(),
                                   .userDefaults = userDefaults_,
                                   .screens = {},
                               });
    // Screens that show a dialog above the panel tell it (beginModal, endModal), so that the
    // panel stays open while the dialog is.
    engine_.rootContext()->setContextProperty(QStringLiteral("menuController"), menu.get());
    return menu;
}

std::shared_ptr<void> ProgramParts::makeHotkeys(AppState& app) {
    auto manager = std::make_shared<HotkeyManager>(app, app.hotkeys());
    manager->start();
    return manager;
}

std::unique_ptr<ToastPresenter> ProgramParts::makeToasts(AppState& app,
                                                         ToastPresenter::Anchor anchor) {
    return std::make_unique<ToastPresenter>(
        app, mainQueue_, std::make_unique<ToastWindow>(engine_, toastViewUrl()), std::move(anchor));
}

void ProgramParts::capture(const QString& event) {
    telemetry_->capture(event);
}

bool ProgramParts::didCompleteOnboarding() {
    return userDefaults_->boolValue(MenuController::kDidCompleteOnboardingKey);
}

}  // namespace velmora
