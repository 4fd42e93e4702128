#pragma once

#include <chrono>
#include <optional>

namespace velmora {

// When the tray icon is handed to the desktop's tray. Qt settles the tray protocol once per
// process, when it makes its first tray icon: a StatusNotifierItem when a StatusNotifierWatcher
// with a host is on the session bus then, else an XEmbed tray for good. A bar that starts with
// the session (as the program does with "Launch at login") takes the XEmbed tray selection first
// and puts its watcher on the bus a moment later. So the icon is made at once when a watcher is
// there, or when an XEmbed tray was there already when the program started; an XEmbed tray that
// turns up later gets kWatcherGrace for its watcher to come before the icon docks through XEmbed.
//
// A value driven by the caller's clock; any thread.
class TrayTiming {
public:
    // What the desktop offers.
    struct Desktop {
        // A StatusNotifierWatcher with a host registered.
        bool watcher = false;
        // An owner of the XEmbed tray selection.
        bool xembed = false;

        [[nodiscard]] bool any() const { return watcher || xembed; }
    };

    static constexpr std::chrono::nanoseconds kWatcherGrace = std::chrono::seconds(3);

    explicit TrayTiming(Desktop atStart) : xembedAtStart_(atStart.xembed) {}

    // Whether to make the icon now, with what the desktop offers at `now`.
    [[nodiscard]] bool attachNow(Desktop desktop, std::chrono::nanoseconds now);

private:
    bool xembedAtStart_;
    // Since when an XEmbed tray that came after the start has been there.
    std::optional<std::chrono::nanoseconds> xembedSince_;
};

}  // namespace velmora
