#pragma once

#include <QString>

#include <optional>
#include <string>

namespace velmora {

// What the studio screen offers for the switch the user asked for: the instruction, the buttons,
// the clip whose first frame lies over the camera as a ghost (the target's clip for a loop, the
// clip looping now for live, none when nothing loops) and what Return and Shift+Return do.
// A plain value.
struct StudioTarget {
    enum class Operation {
        None,     // the key is not handled
        Perform,  // carry the target out at once, via "aligned"
        Aligned,  // go live at the end of the current loop cycle
    };

    bool toLoop = false;
    QString instruction;  // in the current language
    std::optional<std::string> ghostClipId;

    friend bool operator==(const StudioTarget&, const StudioTarget&) = default;

    // targetClipId: the clip a loop target names (ignored for live); activeClipId: the clip
    // looping now, if any.
    [[nodiscard]] static StudioTarget forTarget(bool targetIsLive,
                                                const std::optional<std::string>& targetClipId,
                                                const std::optional<std::string>& activeClipId);

    // Return performs the target; Shift+Return waits for the loop's end, and only towards live.
    [[nodiscard]] static Operation keyOperation(bool targetIsLive, bool shift);
};

}  // namespace velmora
