#pragma once

#include <optional>
#include <span>

namespace velmora::GhostRule {

// What one check of one install location of the main program found.
enum class PathSighting {
    OurApp,      // a bundle with the main program's bundle identifier
    ForeignApp,  // a bundle with another identifier
    Missing,     // nothing there
    Unreadable,  // the location, the bundle or its identifier cannot be read
};

enum class Verdict { Present, Absent, Inconclusive };

// Consecutive absent verdicts after which the camera is withdrawn (a day of hourly checks).
inline constexpr int checksRequired = 24;

// Whether the main program is still installed. Absent needs an explicit "not found" from the
// application lookup (launchServicesFoundApp false) and every location empty or foreign; any
// doubt is inconclusive. Pure; any thread.
[[nodiscard]] Verdict verdict(std::span<const PathSighting> paths,
                              std::optional<bool> launchServicesFoundApp);

// current + 1 after an absent verdict, otherwise 0.
[[nodiscard]] int streak(Verdict after, int current);

// True when not ghosted, not streaming and the streak has reached checksRequired.
[[nodiscard]] bool shouldGhost(int streak, bool isStreaming, bool isGhosted);

// True when ghosted and the verdict is not absent (an inconclusive check restores).
[[nodiscard]] bool shouldRestore(Verdict after, bool isGhosted);

}  // namespace velmora::GhostRule
