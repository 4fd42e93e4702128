/*
 * Builds one device's frame path and drives it for tests. create fills in a missing clock, makes
 * the passthrough capturer and the clip player on it, and hands both to the private constructor.
 * The constructor wires the shared snapshot into the composer and the source selector, then
 * registers the selector, capturer and player with the release waiter. settle drains the
 * selector's control queue and both sources' queues in turn.
 */
#include "com_qelvarn_velmora_cameraext/FrameProducer.h"

#include <utility>

#include "com_qelvarn_velmora_cameraext/ClipPlayer.h"
#include "com_qelvarn_velmora_cameraext/PassthroughCapturer.h"

namespace velmora::cameraext {

std::shared_ptr<FrameProducer> FrameProducer::create(Dependencies dependencies) {
    // A clock left null by the caller is replaced here, before the capturer and the clip player
    // take it, so they and the selector run on one clock.
    if (!dependencies.clock) {
        dependencies.clock = platform::SystemClock::shared();
    }
    auto capturer = std::make_shared<PassthroughCapturer>(dependencies.cameras, dependencies.clock);
    auto clipPlayer = std::make_shared<ClipPlayer>(dependencies.clock, dependencies.lagRandom);
    // A plain new, because the constructor is private and std::make_shared cannot reach it.
    return std::shared_ptr<FrameProducer>(
        new FrameProducer(std::move(dependencies), std::move(capturer), std::move(clipPlayer)));
}

FrameProducer::FrameProducer(Dependencies dependencies,
                             std::shared_ptr<PassthroughCapturer> capturer,
                             std::shared_ptr<ClipPlayer> clipPlayer)
    : snapshot_(std::make_shared<FrameSnapshot>()),
      capturer_(std::move(capturer)),
      clipPlayer_(std::move(clipPlayer)),
      composer_(snapshot_, capturer_, clipPlayer_, std::move(dependencies.fxRandom)),
      selector_(SourceSelector::create(dependencies.clock, snapshot_, capturer_, clipPlayer_)) {
    // Members are built in declaration order, so releases_ exists and selector_ is already made
    // when they are registered here.
    releases_.watch(selector_);
    releases_.watch(capturer_);
    releases_.watch(clipPlayer_);
}

void FrameProducer::setFrameWriter(platform::FrameWriter writer) {
    capturer_->setFrameWriter(std::move(writer));
}

void FrameProducer::settle() {
    // Work flows from the control queue to the capturer's and the player's queues and back (the
    // capturer's frames feed the readiness tests), so go round twice.
    for (int round = 0; round < 2; ++round) {
        selector_->sync([] {});
        capturer_->settle();
        clipPlayer_->settle();
    }
    // A last pass over the control queue picks up what the sources' final settle posted back to
    // it.
    selector_->sync([] {});
}

}  // namespace velmora::cameraext
