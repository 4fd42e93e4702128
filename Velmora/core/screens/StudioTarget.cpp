/*
 * Derives the studio screen's offer for one requested switch, towards live or towards a loop, and
 * what Return and Shift+Return do for it.
 */
#include "Velmora/core/screens/StudioTarget.h"

#include <QCoreApplication>

namespace velmora {

StudioTarget StudioTarget::forTarget(bool targetIsLive,
                                     const std::optional<std::string>& targetClipId,
                                     const std::optional<std::string>& activeClipId) {
    StudioTarget target;
    target.toLoop = !targetIsLive;
    target.instruction =
        targetIsLive
            ? QCoreApplication::translate("velmora::StudioTarget",
                                          "Line up with the loop, then cut to your live camera.")
            : QCoreApplication::translate("velmora::StudioTarget",
                                          "Line yourself up with the clip, then start the loop.");
    // Towards live the ghost is the clip looping now, possibly none. Towards a loop it is the
    // target's clip, and activeClipId is ignored.
    target.ghostClipId = targetIsLive ? activeClipId : targetClipId;
    return target;
}

StudioTarget::Operation StudioTarget::keyOperation(bool targetIsLive, bool shift) {
    if (!shift) {
        return Operation::Perform;
    }
    // Towards a loop, Shift+Return gives None, so the key goes unhandled.
    return targetIsLive ? Operation::Aligned : Operation::None;
}

}  // namespace velmora
