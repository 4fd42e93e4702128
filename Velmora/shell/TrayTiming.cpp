/*
 * Answers each probe whether to make the tray icon now: a late XEmbed tray waits kWatcherGrace
 * from its first sighting, and the wait restarts if the tray vanishes.
 */
#include "Velmora/shell/TrayTiming.h"

namespace velmora {

bool TrayTiming::attachNow(Desktop desktop, std::chrono::nanoseconds now) {
    if (desktop.watcher) {
        return true;
    }
    if (!desktop.xembed) {
        xembedSince_.reset();
        return false;
    }
    if (xembedAtStart_) {
        return true;
    }
    if (!xembedSince_) {
        xembedSince_ = now;
    }
    return now - *xembedSince_ >= kWatcherGrace;
}

}  // namespace velmora
