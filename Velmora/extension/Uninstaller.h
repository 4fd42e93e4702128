#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Velmora/extension/ExtensionInstaller.h"
#include "VelmoraShared/AppFlavor.h"
#include "platform/Log.h"

namespace velmora {

// The uninstaller's steps: nothing yet, asking, removing, showing a notice, quitting. Declared
// once, in a namespace of its own, so that QML reads it by name (UninstallPhase.…).
namespace uninstallphase {
Q_NAMESPACE
enum class UninstallPhase { Idle, Confirming, Removing, Notice, Finished };
Q_ENUM_NS(UninstallPhase)
}  // namespace uninstallphase
using uninstallphase::UninstallPhase;

class MainQueue;
class MainTask;

namespace platform {
class SerialQueue;
}

// Removes the whole product on the user's request: after the confirmation it asks the installer
// to remove the camera daemon and waits up to eight seconds for its answer, deletes the
// program's and the shared defaults, the autostart entry, the shared container (clips and state
// included), the program's cache, data and state folders and its desktop entry, tells the user
// when the daemon could not be confirmed removed, moves the program bundle to the freedesktop
// Trash and quits. A bundle under /opt (installed by the package manager) is left in place and
// the user is told how to remove it; so is a program whose folder is no bundle of its own (no
// "share/velmora/Info.json" in it, or the home folder or one holding it).
//
// Nothing is deleted when the home folder cannot be determined safely (unset, empty, relative or
// "/"). Links are removed as links: a removal never follows a symbolic link out of the folders it
// removes.
//
// The screens follow `phase`: begin() asks for the confirmation, confirm() or cancel() answers
// it; while a notice is shown (noticeTitle, noticeText), acknowledge() moves on.
//
// Home queue: the main thread. The file removal runs on the background queue given at creation.
// The installer, the main queue and the background queue must outlive the uninstaller.
class Uninstaller final : public QObject {
    Q_OBJECT

public:
    using Phase = UninstallPhase;
    enum class ExtensionOutcome { removed, deferred };

    struct Options {
        std::filesystem::path home;
        std::filesystem::path dataHome;
        std::filesystem::path configHome;
        std::filesystem::path cacheHome;
        std::filesystem::path stateHome;
        // The running program's bundle, moved to the Trash at the end.
        std::filesystem::path bundleRoot;
        // The program's own defaults domain ("CFBundleIdentifier"); empty: none.
        std::string bundleIdentifier;
        // The App Group identifier (the shared defaults' domain and the container's name).
        std::string appGroupIdentifier;
        // The running edition's base identifier: its autostart and menu entries are
        // "<editionBase>.desktop".
        std::string editionBase = std::string(AppFlavor::directBase);
        // Moves a file or folder to the user's Trash; null: QFile::moveToTrash.
        std::function<bool(const std::filesystem::path&)> moveToTrash;
        // Ends the program; null: QCoreApplication::quit.
        std::function<void()> quit;
    };

    // The user's folders and the running bundle.
    [[nodiscard]] static Options defaultOptions();

    static constexpr double kDeactivationTimeoutSeconds = 8.0;

    Uninstaller(ExtensionInstaller& installer, MainQueue& mainQueue,
                platform::SerialQueue& background, Options options = defaultOptions(),
                QObject* parent = nullptr);
    ~Uninstaller() override;

    // Runs once before anything is deleted, so that nothing of the program writes its files back
    // afterwards (the state file at quit, for one).
    void setWillRemoveData(std::function<void()> willRemoveData) {
        willRemoveData_ = std::move(willRemoveData);
    }

    [[nodiscard]] Phase phase() const { return phase_; }
    [[nodiscard]] const QString& noticeTitle() const { return noticeTitle_; }
    [[nodiscard]] const QString& noticeText() const { return noticeText_; }

    // Asks for the confirmation (only from idle).
    void begin();
    // The confirmation's answers.
    void confirm();
    void cancel();
    // The shown notice was read.
    void acknowledge();

    // Waits for the installer's status to decide the outcome: uninstalled removes; a reboot
    // deferral, a refusal or a failure defers at once; anything else keeps waiting until
    // `timeoutSeconds` of the main queue's clock have passed, which defers. `done` runs once on
    // the main thread with the outcome and the status that decided it (none after the time-out).
    static void awaitDeactivation(
        ExtensionInstaller& installer, MainQueue& mainQueue, double timeoutSeconds,
        std::function<void(ExtensionOutcome, std::optional<ExtensionInstaller::Status>)> done);

    // What removeData deletes, in order: the shared container, the program's cache, data and
    // state folders, the staged daemon copies, the edition's autostart and desktop entries and,
    // unless the other edition's desktop entry still names it, the icon (the defaults go through
    // their own store). Empty when the home folder is not safe.
    [[nodiscard]] static std::vector<std::filesystem::path> removalList(const Options& options);
    // Deletes the program's defaults, the shared defaults and every path of removalList; errors
    // are logged and the next item is tried. Blocking; any thread.
    static void removeData(const Options& options);
    // Whether the home folder is one the uninstaller may delete below.
    [[nodiscard]] static bool isSafeHome(const std::filesystem::path& home);

signals:
    void phaseChanged();
    // A notice was shown: its title and text are new, even when one notice follows another.
    void noticeChanged();

private:
    void decided(ExtensionOutcome outcome, std::optional<ExtensionInstaller::Status> status);
    void removed();
    void showNotice(QString title, QString text);
    void finish();
    void setPhase(Phase phase);

    ExtensionInstaller& installer_;
    MainQueue& mainQueue_;
    platform::SerialQueue& background_;
    const Options options_;
    const platform::Log log_{"com.qelvarn.velmora", "Uninstaller"};

    Phase phase_ = Phase::Idle;
    QString noticeTitle_;
    QString noticeText_;
    // What acknowledge() does next.
    std::function<void()> afterNotice_;
    std::function<void()> willRemoveData_;
    std::shared_ptr<MainTask> task_;
};

}  // namespace velmora
