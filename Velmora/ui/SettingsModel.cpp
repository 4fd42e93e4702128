/*
 * Backs the settings screen: launch at login, the version line and website read from the bundle at
 * construction, texts and rows from SettingsTexts and ExtensionStatusView, the extension's
 * buttons, the engine update and copying a diagnostics report. With no hub, the extension actions
 * and the engine update do nothing, and diagnostics report the virtual camera as not visible.
 * Options can replace the clipboard write, the URL opener and the system version. Deferred work
 * holds a QPointer, so it skips a destroyed model, and the destructor cancels a pending busy-note
 * timer.
 */
#include "Velmora/ui/SettingsModel.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPointer>
#include <QVariantList>

#include "Velmora/core/hotkeys/HotkeyAction.h"
#include "Velmora/core/model/AppState.h"
#include "Velmora/core/model/NumericCompare.h"
#include "Velmora/core/settings/DiagnosticsReport.h"
#include "Velmora/core/settings/ExtensionStatusView.h"
#include "Velmora/core/settings/SettingsTexts.h"
#include "Velmora/extension/ExtensionServicesHub.h"
#include "Velmora/extension/InstallLocation.h"
#include "Velmora/extension/SystemFacts.h"
#include "Velmora/runtime/MainQueue.h"
#include "Velmora/ui/DesktopInstallLocation.h"
#include "VelmoraShared/ExtHeartbeat.h"
#include "platform/Defaults.h"

namespace velmora::ui {

SettingsModel::SettingsModel(AppState& state, MainQueue& mainQueue, ExtensionServicesHub* hub,
                             QObject* parent)
    : SettingsModel(state, mainQueue, hub, Options{}, parent) {}

// A missing or rejected website address leaves website_ an empty QUrl.
SettingsModel::SettingsModel(AppState& state, MainQueue& mainQueue, ExtensionServicesHub* hub,
                             Options options, QObject* parent)
    : QObject(parent),
      state_(state),
      mainQueue_(mainQueue),
      hub_(hub),
      options_(std::move(options)),
      launchAtLoginEntry_(options_.launchAtLogin),
      versionLine_(SettingsTexts::versionLine(options_.bundle.string("CFBundleShortVersionString"),
                                              options_.bundle.string("CFBundleVersion"))),
      website_(SettingsTexts::websiteUrl(
                   QString::fromStdString(options_.bundle.string("VMWebsiteURL").value_or("")))
                   .value_or(QUrl())) {}

SettingsModel::~SettingsModel() {
    // Cancels the pending work item that would clear the busy note, so it never runs after
    // destruction.
    if (busyNoteEnd_) {
        busyNoteEnd_->cancel();
    }
}

void SettingsModel::readLaunchAtLogin() {
    launchAtLogin_ = launchAtLoginEntry_.isEnabled();
    // Also when unchanged: a switch the user flipped where the write failed must show the real
    // state again, and its binding only looks again on a change signal.
    emit launchAtLoginChanged();
}

void SettingsModel::setLaunchAtLogin(bool on) {
    // Whatever the write does, the switch is read back from the entry, so a failed write shows the
    // old state again.
    launchAtLoginEntry_.setEnabled(on);
    readLaunchAtLogin();
}

QString SettingsModel::cameraNameDraft(const QString& storedName) {
    return SettingsTexts::cameraNameDraft(storedName);
}

QString SettingsModel::percentText(double fraction) {
    return SettingsTexts::percentText(fraction);
}

QVariantList SettingsModel::loopStyleRows() {
    QVariantList rows;
    for (const LoopStyleRow& row : kLoopStyleRows) {
        // The raw name gets its first letter upper-cased and a prefix; for example, a raw name
        // "abc" gives "loopStyleAbc".
        QString name = QString::fromUtf8(row.raw.data(), static_cast<qsizetype>(row.raw.size()));
        name[0] = name[0].toUpper();
        rows.append(QVariantMap{{QStringLiteral("style"), static_cast<int>(row.style)},
                                {QStringLiteral("text"), QString::fromUtf8(row.text)},
                                {QStringLiteral("name"), QStringLiteral("loopStyle") + name}});
    }
    return rows;
}

QString SettingsModel::loopStyleDescription(LoopStyle style) {
    return SettingsTexts::loopStyleDescription(style);
}

QString SettingsModel::liveEffectsCaption(bool supported, LifecycleState state) {
    return SettingsTexts::liveEffectsCaption(supported, state == LifecycleState::RestartNeeded);
}

QVariantMap SettingsModel::extensionStatus(InstallerStatus status, const QString& failureMessage,
                                           LifecycleState state) {
    const auto view =
        ExtensionStatusView::of(status, failureMessage, state == LifecycleState::RestartNeeded);
    using Action = ExtensionStatusView::Action;
    QVariantList actions;
    for (const auto action : view.actions) {
        // Remove is drawn as danger, Reveal in Files as neutral, and every other action as coral.
        const char* look = action == Action::Remove          ? "danger"
                           : action == Action::RevealInFiles ? "neutral"
                                                             : "coral";
        actions.push_back(QVariantMap{
            {QStringLiteral("action"), static_cast<int>(action)},
            {QStringLiteral("label"), ExtensionStatusView::label(action)},
            {QStringLiteral("look"), QString::fromLatin1(look)},
        });
    }
    return {
        {QStringLiteral("symbol"), view.symbol},
        {QStringLiteral("tint"), static_cast<int>(view.tint)},
        {QStringLiteral("title"), view.title},
        {QStringLiteral("detail"), view.detail},
        {QStringLiteral("busy"), view.busy},
        {QStringLiteral("actions"), actions},
    };
}

// An empty activated version never offers an update. Otherwise the bundled version is passed
// first, so a positive result means it ranks above the activated one.
bool SettingsModel::engineUpdateAvailable(const QString& activated, const QString& bundled) {
    return !activated.isEmpty() &&
           NumericCompare::compare(bundled.toStdString(), activated.toStdString()) > 0;
}

void SettingsModel::runExtensionAction(int action) {
    using Action = ExtensionStatusView::Action;
    if (hub_ == nullptr) {
        return;
    }
    ExtensionInstaller& installer = hub_->installer();
    // A number matching no Action falls through every case and does nothing.
    switch (static_cast<Action>(action)) {
        case Action::Install:
        case Action::TryAgain:
            installer.activate(false);
            break;
        case Action::OpenSettings:
            installer.openApprovalSettings();
            break;
        case Action::Remove:
            installer.deactivate();
            break;
        case Action::MoveToApplications:
            // When relocation reports failure, the app is revealed in the file browser instead.
            if (!installLocation().relocateToApplications()) {
                installLocation().revealAppInFinder();
            }
            break;
        case Action::RevealInFiles:
            installLocation().revealAppInFinder();
            break;
    }
}

void SettingsModel::updateEngineNow() {
    if (hub_ == nullptr) {
        return;
    }
    ExtensionLifecycle& lifecycle = hub_->lifecycle();
    // With the camera free, the update applies at once. While the camera is in use, a busy note is
    // shown for options_.busyNoteDuration instead.
    if (!lifecycle.cameraOccupied()) {
        lifecycle.applyUpdateNow();
        return;
    }
    setEngineBusyNote(true);
    // A repeated press cancels the earlier timer, so the note stays the full duration after the
    // latest press.
    if (busyNoteEnd_) {
        busyNoteEnd_->cancel();
    }
    // The QPointer lets the timer fire after the model is gone without touching it.
    busyNoteEnd_ = std::make_shared<platform::WorkItem>([self = QPointer<SettingsModel>(this)] {
        if (self) {
            self->setEngineBusyNote(false);
        }
    });
    mainQueue_.asyncAfter(options_.busyNoteDuration, busyNoteEnd_);
}

void SettingsModel::setEngineBusyNote(bool shown) {
    if (shown != engineBusyNote_) {
        engineBusyNote_ = shown;
        emit engineBusyNoteChanged();
    }
}

void SettingsModel::copyDiagnostics() {
    DiagnosticsReport report;
    report.shortVersion = options_.bundle.string("CFBundleShortVersionString");
    report.build = options_.bundle.string("CFBundleVersion");
    // Version, build and status are read now. The rest is filled in when the published-camera
    // answer arrives.
    report.statusLabel = hub_ ? hub_->installer().statusLabel() : QString();
    // Mutable, so the report captured by value can be completed inside the call.
    auto copy = [self = QPointer<SettingsModel>(this), report](bool visible) mutable {
        if (!self) {
            return;
        }
        report.virtualCameraVisible = visible;
        report.system = self->options_.systemVersion ? self->options_.systemVersion()
                                                     : SystemFacts::operatingSystemVersion();
        if (self->hub_ != nullptr) {
            report.activatedVersion = self->hub_->installer().records().activatedVersion;
            report.bundledVersion = self->hub_->lifecycle().bundledVersion();
        }
        // The heartbeat comes from the app group defaults; with no last beat, the report carries
        // none.
        if (const auto beat = ExtHeartbeat::lastBeat(self->state_.appGroupDefaults().get())) {
            report.heartbeat = DiagnosticsReport::Heartbeat{beat->version, beat->at};
        }
        const QString text = report.text();
        if (self->options_.copyText) {
            self->options_.copyText(text);
        } else if (QClipboard* clipboard = QGuiApplication::clipboard()) {
            clipboard->clear();
            clipboard->setText(text);
        }
    };
    if (hub_ == nullptr) {
        // Without a hub, the copy still runs later on the main queue, with the camera reported as
        // not visible. So both paths finish asynchronously.
        mainQueue_.async([copy]() mutable { copy(false); });
        return;
    }
    hub_->installer().isVirtualCameraPublishedAsync(std::move(copy));
}

QString SettingsModel::shortcutLabel(int actionId) {
    // Ids of zero or below, and ids hotkeyActionFromId does not know, give an empty label.
    const auto action =
        actionId > 0 ? hotkeyActionFromId(static_cast<std::uint32_t>(actionId)) : std::nullopt;
    return action ? hotkeyActionTitle(*action) : QString();
}

void SettingsModel::openWebsite() {
    // An empty website_ makes this do nothing.
    if (website_.isEmpty()) {
        return;
    }
    if (options_.openUrl) {
        options_.openUrl(website_);
    } else {
        QDesktopServices::openUrl(website_);
    }
}

InstallLocation& SettingsModel::installLocation() {
    // Made on first use and kept, so only the relocate and reveal actions create it.
    if (!installLocation_) {
        installLocation_ = std::make_unique<InstallLocation>(mainQueue_, desktopInstallLocation());
    }
    return *installLocation_;
}

}  // namespace velmora::ui
