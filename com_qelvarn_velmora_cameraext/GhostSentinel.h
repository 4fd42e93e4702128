#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VelmoraShared/GhostRule.h"
#include "platform/Clock.h"

namespace velmora::platform {
class SerialQueue;
class StrictTimer;
}  // namespace velmora::platform

namespace velmora::cameraext {

// Notices that the tray program has been removed while the daemon still runs. Once an interval
// (hourly in the daemon) it looks at the program's install locations and for its desktop entry,
// turns what it found into a GhostRule verdict, counts consecutive absent verdicts in streak and
// reports both to onVerdict. It never touches the camera itself.
//
// Home queue: the queue it is given (the provider's control queue), which must outlive it; checks
// and onVerdict run there, and streak/setStreak belong there. Owned through std::shared_ptr: the
// timer holds the sentinel weakly.
class GhostSentinel : public std::enable_shared_from_this<GhostSentinel> {
public:
    using VerdictHandler = std::function<void(GhostRule::Verdict, int streak)>;

    // Where a check looks.
    struct Locations {
        // Bundle roots, in order. A bundle's identifier is "CFBundleIdentifier" of its
        // share/velmora/Info.json.
        std::vector<std::filesystem::path> bundles;
        // Folders searched for "<identifier>.desktop", in order.
        std::vector<std::filesystem::path> applicationFolders;

        // The program bundle the daemon was installed from, as the installation record in the
        // daemon's own bundle folder daemonBundle names it (when it names an absolute path that
        // is not one of those below); then the store edition's install folder "Orbisk/Velmora",
        // then the plain "Velmora", each under both install roots, the user's
        // $HOME/Applications before /opt: $HOME/Applications/Orbisk/Velmora,
        // /opt/Orbisk/Velmora, $HOME/Applications/Velmora, /opt/Velmora (the $HOME ones only
        // when HOME is set). Desktop entries, which the tray program writes at each launch from
        // an install root, are looked up in $XDG_DATA_HOME (default ~/.local/share) and then
        // each of $XDG_DATA_DIRS (default /usr/local/share:/usr/share), each followed by
        // "applications"; relative entries are ignored, as the XDG rules ask.
        static Locations system(const std::filesystem::path& daemonBundle);
    };

    static std::shared_ptr<GhostSentinel> create(std::string appBundleID,
                                                 platform::SerialQueue& queue,
                                                 VerdictHandler onVerdict, Locations locations);
    ~GhostSentinel();

    GhostSentinel(const GhostSentinel&) = delete;
    GhostSentinel& operator=(const GhostSentinel&) = delete;

    // Checks every interval, the first one interval from now; a check the system ran late by
    // more than an interval is not repeated (StrictTimer's grid). Called once, before or on the
    // home queue.
    void start(platform::Nanos interval);

    // One check: evaluate, count, report. Home queue.
    void check();

    // The verdict of one check for bundleID. Any thread (it only reads the file system).
    [[nodiscard]] GhostRule::Verdict evaluate(std::string_view bundleID) const;

    // What one install location shows: missing when it does not exist (ENOENT), unreadable when
    // it cannot be examined or its bundle or identifier cannot be read.
    [[nodiscard]] static GhostRule::PathSighting sighting(const std::filesystem::path& bundle,
                                                          std::string_view bundleID);

    // Whether a desktop entry "<bundleID>.desktop" is registered: true when one is found, false
    // when none is and every folder could be searched, none (with an info line) when looking
    // failed for another reason than a missing file.
    [[nodiscard]] std::optional<bool> desktopEntryFindsApp(std::string_view bundleID) const;

    // Consecutive absent verdicts. Home queue.
    [[nodiscard]] int streak() const { return streak_; }
    void setStreak(int streak) { streak_ = streak; }

private:
    GhostSentinel(std::string appBundleID, platform::SerialQueue& queue, VerdictHandler onVerdict,
                  Locations locations);

    const std::string appBundleID_;
    platform::SerialQueue& queue_;
    const VerdictHandler onVerdict_;
    const Locations locations_;
    int streak_ = 0;
    // Made on the queue one interval after start; destroyed with the sentinel, which stops it.
    std::unique_ptr<platform::StrictTimer> timer_;
};

}  // namespace velmora::cameraext
