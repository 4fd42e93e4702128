#pragma once

#include <optional>
#include <utility>

#include "VelmoraShared/ClipMetadata.h"

namespace velmora {

// Where a requested switch of the virtual camera leads: live, or looping one clip. Two targets
// are equal when both are live, or both loop clips whose metadata are equal in every field.
//
// A plain value; any thread.
class TransitionTarget {
public:
    [[nodiscard]] static TransitionTarget live() { return TransitionTarget{}; }
    [[nodiscard]] static TransitionTarget loop(ClipMetadata clip) {
        TransitionTarget target;
        target.clip_ = std::move(clip);
        return target;
    }

    [[nodiscard]] bool isLive() const { return !clip_.has_value(); }
    // The clip to loop; none for live.
    [[nodiscard]] const std::optional<ClipMetadata>& clip() const { return clip_; }

    bool operator==(const TransitionTarget&) const = default;

private:
    std::optional<ClipMetadata> clip_;
};

}  // namespace velmora
