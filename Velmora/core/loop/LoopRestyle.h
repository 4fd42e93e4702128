#pragma once

#include <functional>
#include <optional>

#include "Velmora/core/loop/LoopRenderer.h"
#include "VelmoraShared/ClipMetadata.h"
#include "platform/SerialQueue.h"

namespace velmora {

class MainQueue;

// Makes a clip's files and metadata match a loop style. It is the only writer of the loop variant
// <id>_loop.mov.
//
// Ping-pong and smooth render the variant into <id>_loop.tmp.mov beside it and then rename it over
// the variant in one step, so that a reader (the camera daemon) opens the old variant or the new
// one, never a partial file. Simulated lag needs no variant: the record is saved first, then the
// old variant is removed.
//
// The record is saved last, and what is saved is the clip's record as it is on disk at that
// moment with only loopStyle, hasLoopVariant and loopDurationSeconds set: a rename made while the
// variant was rendered is kept. When the clip was deleted meanwhile nothing is saved (that would
// bring back a record without its movie), a variant just put in place is removed again, and the
// result is none.
//
// Results: the saved record, or none when anything failed (the caller's previous record and
// variant then stay, except after a failed save of a rendered style, when the new variant is
// already in place). No failure is logged or thrown. Removal failures are ignored.
//
// applyLoopStyle may be called from any thread; its work runs off the main thread (renders on the
// renderer's lane the caller names, the rest on the restyle queue) and done runs on the main
// queue. The recorder restyles the clip it has just saved on the recording lane, so that its save
// never waits behind a long restyle of another clip; the library's restyles use the library lane.
// Two restyles
// of one clip at the same time are not supported: they share the temporary file. Destruction
// drops restyles of simulated lag that have not started; the renderer and the main queue must
// outlive every restyle handed to them.
class LoopRestyle {
public:
    using Completion = std::function<void(std::optional<ClipMetadata>)>;

    static constexpr const char* kQueueLabel = "com.qelvarn.velmora.looprestyle.files";

    LoopRestyle(LoopRenderer& renderer, MainQueue& mainQueue);
    ~LoopRestyle();

    LoopRestyle(const LoopRestyle&) = delete;
    LoopRestyle& operator=(const LoopRestyle&) = delete;

    void applyLoopStyle(ClipMetadata clip, LoopRenderer::Style style, Completion done,
                        LoopRenderer::Lane lane = LoopRenderer::Lane::Library);

private:
    static std::optional<ClipMetadata> applySimulatedLag(const ClipMetadata& clip);
    static std::optional<ClipMetadata> placeRenderedVariant(const ClipMetadata& clip,
                                                            LoopRenderer::Style style,
                                                            bool rendered);

    LoopRenderer& renderer_;
    MainQueue& mainQueue_;
    platform::SerialQueue queue_{kQueueLabel};  // last: stops before the rest goes
};

}  // namespace velmora
