#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <string>

namespace velmora {

class MainQueue;

// Where the running program lives, and moving it to the install root: the program bundle is
// copied to $HOME/Applications/Velmora/, registered with the desktop entry
// $XDG_DATA_HOME/applications/com.qelvarn.velmora.desktop (its icon put into the user's hicolor
// theme, $XDG_DATA_HOME/icons/hicolor), and the copy is started while this
// process quits. When that fails, the launch check and onboarding show the running bundle in the
// file manager instead.
//
// Main thread only. The copy runs on the caller's thread and blocks it while it lasts.
class InstallLocation {
public:
    // Starts `program` with `arguments` as a new, detached process (never through a shell);
    // true when it started.
    using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;

    struct Options {
        std::filesystem::path bundleRoot;  // the running program's bundle
        std::filesystem::path home;        // $HOME
        std::filesystem::path dataHome;    // $XDG_DATA_HOME
        Launcher launch;                   // null: QProcess::startDetached
        std::function<void()> quit;        // null: QCoreApplication::quit
        QString busAddress;                // the file manager's bus; empty: the session bus
        // Opens a folder with the desktop's default handler (QDesktopServices::openUrl in the
        // program); true when something took it. Null: nothing to fall back on.
        std::function<bool(const QUrl& folder)> openFolder;
    };

    // The running program's bundle and the user's folders.
    [[nodiscard]] static Options defaultOptions();

    explicit InstallLocation(MainQueue& mainQueue, Options options = defaultOptions());
    ~InstallLocation();

    InstallLocation(const InstallLocation&) = delete;
    InstallLocation& operator=(const InstallLocation&) = delete;

    // $HOME/Applications/Velmora, and the desktop entry that registers the program under its
    // edition's own name: $XDG_DATA_HOME/applications/<AppFlavor::base>.desktop, the base
    // identifier of the running bundle's edition ("com.qelvarn.velmora.desktop" for the direct
    // edition).
    [[nodiscard]] std::filesystem::path destination() const;
    [[nodiscard]] std::filesystem::path desktopEntryFile() const;

    // Called at each launch: when the running bundle (links resolved) lies under an install root
    // ($HOME/Applications/ or /opt/) and is a Velmora bundle, registers it with the desktop entry
    // above, so that the camera daemon's ghost check finds the program wherever it was installed
    // there. An entry that already says the same is left alone. True when the entry names the
    // running bundle afterwards; false outside the install roots and when it cannot be written
    // (logged).
    bool registerDesktopEntryAtLaunch();

    // True when a copy in the install root was started (this process then quits on the main
    // queue). An existing Velmora bundle there is started without copying, whatever its version;
    // anything else there is left alone and gives false. A failed copy leaves nothing behind and
    // gives false, and so does a copy that could not be started (this process keeps running).
    bool relocateToApplications();

    // Selects the running bundle in a file-manager window (org.freedesktop.FileManager1 over
    // D-Bus). Where no file manager answers there, it opens the folder that holds the bundle
    // with openFolder instead. `done`, when given, learns on the main thread whether either
    // showed it; when nothing did, one error line says so.
    void revealAppInFinder(std::function<void(bool shown)> done = {});

    // Whether the running bundle's path contains "/AppTranslocation/".
    [[nodiscard]] bool isAppTranslocated() const;
    [[nodiscard]] static bool isTranslocated(const std::filesystem::path& bundlePath);

    // Starts the program of the bundle at `bundle` and, when it started, quits this process on
    // the main queue. False (and this process keeps running) when it could not be started.
    bool launchRelocatedCopy(const std::filesystem::path& bundle);

    // Whether `bundle` is a program bundle of Velmora: its share/velmora/Info.json names a
    // CFBundleIdentifier of the com.qelvarn.velmora family.
    [[nodiscard]] static bool isVelmoraBundle(const std::filesystem::path& bundle);

private:
    [[nodiscard]] std::string copyBundle(const std::filesystem::path& destination) const;
    bool registerDesktopEntry(const std::filesystem::path& bundle) const;
    // Puts the bundle's icon into the user's hicolor theme, where the entry's Icon= finds it; a
    // failure is logged and leaves the entry as it is.
    void installIcon(const std::filesystem::path& bundle) const;

    MainQueue& mainQueue_;
    const Options options_;
    const QString busName_;
    bool busOpened_ = false;
};

}  // namespace velmora
