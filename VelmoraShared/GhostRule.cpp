/*
 * Decides from one check whether the main program is still installed. The caller keeps the streak
 * and passes each verdict to streak(), shouldGhost() and shouldRestore().
 */
#include "VelmoraShared/GhostRule.h"

#include <algorithm>

namespace velmora::GhostRule {

Verdict verdict(std::span<const PathSighting> paths, std::optional<bool> launchServicesFoundApp) {
    // Our own bundle at any location wins, even over a lookup that found nothing.
    if (std::ranges::find(paths, PathSighting::OurApp) != paths.end()) {
        return Verdict::Present;
    }
    if (!launchServicesFoundApp) {
        return Verdict::Inconclusive;
    }
    if (*launchServicesFoundApp) {
        return Verdict::Present;
    }
    if (paths.empty()) {
        return Verdict::Inconclusive;
    }
    // A single Unreadable location keeps the verdict inconclusive: for example, Missing plus
    // Unreadable with a false lookup.
    const bool allGoneOrForeign = std::ranges::all_of(paths, [](PathSighting sighting) {
        return sighting == PathSighting::ForeignApp || sighting == PathSighting::Missing;
    });
    return allGoneOrForeign ? Verdict::Absent : Verdict::Inconclusive;
}

int streak(Verdict after, int current) {
    return after == Verdict::Absent ? current + 1 : 0;
}

bool shouldGhost(int streak, bool isStreaming, bool isGhosted) {
    return !isGhosted && !isStreaming && streak >= checksRequired;
}

bool shouldRestore(Verdict after, bool isGhosted) {
    return isGhosted && after != Verdict::Absent;
}

}  // namespace velmora::GhostRule
