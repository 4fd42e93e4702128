#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

#include "Velmora/core/loop/LoopStyle.h"
#include "Velmora/extension/ExtensionInstaller.h"
#include "Velmora/extension/ExtensionLifecycle.h"
#include "Velmora/runtime/LaunchAtLogin.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"

namespace velmora {
class AppState;
class ExtensionServicesHub;
class InstallLocation;
class MainQueue;
namespace platform {
class WorkItem;
}
}  // namespace velmora

namespace velmora::ui {

// The settings screen's own surface (the singleton SettingsModel): the preferences that live
// outside the model's published fields (launch at login; the mirrored preview is PreviewSettings'),
// the texts that depend on a value, the camera daemon section's status table and actions, the
// diagnostics copy, the version line and the web site. The screen keeps no state beyond what it
// shows; every rule is here or below. Its texts (the status table's titles, explanations and
// button labels, the shortcut labels, the captions) are the English source texts, shown through
// qsTranslate("Settings", text); a failure message passes through it too and shows as written.
//
// Main thread only; the model, the main queue and the hub (when given) must outlive this object.
class SettingsModel final : public QObject {
    Q_OBJECT
    // Read back from the autostart entry by readLaunchAtLogin() and after every write, which
    // writes or removes the entry.
    Q_PROPERTY(
        bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(QString versionLine READ versionLine CONSTANT)
    // The product web site (empty when the bundle names no usable address) and its domain.
    Q_PROPERTY(QUrl website READ website CONSTANT)
    Q_PROPERTY(QString websiteTitle READ websiteTitle CONSTANT)
    // "Your camera is in use…": shown for busyNoteDuration after "Update now…" was refused.
    Q_PROPERTY(bool engineBusyNote READ engineBusyNote NOTIFY engineBusyNoteChanged)
    // The loop-style card's rows, one per style in the styles' order: [{style (a LoopStyle
    // value), text, name (the row's object name, "loopStylePingpong")}].
    Q_PROPERTY(QVariantList loopStyleRows READ loopStyleRows CONSTANT)

public:
    struct Options {
        LaunchAtLogin::Options launchAtLogin = LaunchAtLogin::defaultOptions();
        // The program's bundle: its version and its web site ("VMWebsiteURL").
        platform::Bundle bundle = platform::Bundle::main();
        // How long the busy note stays.
        platform::Nanos busyNoteDuration = std::chrono::seconds(3);
        // Puts text on the clipboard; null: the application's clipboard.
        std::function<void(const QString&)> copyText;
        // Opens a web address; null: the desktop's browser.
        std::function<void(const QUrl&)> openUrl;
        // Gives the distribution and the kernel; null: the running system's.
        std::function<std::string()> systemVersion;
    };

    // The running program's options.
    SettingsModel(AppState& state, MainQueue& mainQueue, ExtensionServicesHub* hub,
                  QObject* parent = nullptr);
    SettingsModel(AppState& state, MainQueue& mainQueue, ExtensionServicesHub* hub, Options options,
                  QObject* parent = nullptr);
    ~SettingsModel() override;

    [[nodiscard]] bool launchAtLogin() const { return launchAtLogin_; }
    [[nodiscard]] const QString& versionLine() const { return versionLine_; }
    [[nodiscard]] const QUrl& website() const { return website_; }
    [[nodiscard]] QString websiteTitle() const { return website_.host(); }
    [[nodiscard]] bool engineBusyNote() const { return engineBusyNote_; }

    // General.
    Q_INVOKABLE void readLaunchAtLogin();
    // Writes or removes the autostart entry, then shows what the entry says now.
    void setLaunchAtLogin(bool on);

    // Camera.
    // The camera-name field's text for the stored name (empty for the default).
    Q_INVOKABLE static QString cameraNameDraft(const QString& storedName);

    // Loop style and live effects.
    Q_INVOKABLE static QString percentText(double fraction);
    [[nodiscard]] static QVariantList loopStyleRows();
    Q_INVOKABLE static QString loopStyleDescription(velmora::loopstyle::LoopStyle style);
    Q_INVOKABLE static QString liveEffectsCaption(bool supported,
                                                  velmora::lifecyclestate::LifecycleState state);

    // Camera daemon.
    // {symbol, tint (a palette colour's number), title, detail, busy, actions} for the installer's
    // status, a pending restart first; each action is {action (ExtensionStatusView::Action's
    // number), label, look: "coral", "danger" or "neutral"}.
    Q_INVOKABLE static QVariantMap extensionStatus(velmora::installerstatus::InstallerStatus status,
                                                   const QString& failureMessage,
                                                   velmora::lifecyclestate::LifecycleState state);
    // Whether the program carries a newer camera engine than the active one.
    Q_INVOKABLE static bool engineUpdateAvailable(const QString& activated, const QString& bundled);
    // An action of extensionStatus(); other numbers do nothing.
    Q_INVOKABLE void runExtensionAction(int action);
    // Applies the waiting camera engine, or, while the camera is in use, shows the busy note.
    Q_INVOKABLE void updateEngineNow();
    // Puts the diagnostics report on the clipboard once the virtual camera check has answered.
    Q_INVOKABLE void copyDiagnostics();

    // Shortcuts, footer.
    Q_INVOKABLE static QString shortcutLabel(int actionId);
    Q_INVOKABLE void openWebsite();

signals:
    void launchAtLoginChanged();
    void engineBusyNoteChanged();

private:
    void setEngineBusyNote(bool shown);
    InstallLocation& installLocation();

    AppState& state_;
    MainQueue& mainQueue_;
    ExtensionServicesHub* const hub_;
    const Options options_;
    LaunchAtLogin launchAtLoginEntry_;
    const QString versionLine_;
    const QUrl website_;
    bool launchAtLogin_ = false;
    bool engineBusyNote_ = false;
    std::shared_ptr<platform::WorkItem> busyNoteEnd_;
    std::unique_ptr<InstallLocation> installLocation_;
};

}  // namespace velmora::ui
