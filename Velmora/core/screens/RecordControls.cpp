/*
 * Maps a recorder state, the save stage, whether a start is armed, whether the camera image is
 * clean and a failure text to the record screen's controls. forState fills one value in three
 * passes: chooseChip sets the chip and dot, chooseHint the hint and its visibility, and
 * chooseButton the button face, ring, tooltip, enabled state and press operation. Each pass writes
 * its own fields and reads none of the others, so their order does not matter. returnOperation
 * decides the Return key on its own, from the same state plus the key's repeat flags.
 */
#include "Velmora/core/screens/RecordControls.h"

#include <QCoreApplication>

#include "Velmora/core/loop/LoopStyle.h"

namespace velmora {

namespace {

// Every string here is looked up under the one context "velmora::RecordControls".
QString translated(const char* source) {
    return QCoreApplication::translate("velmora::RecordControls", source);
}

// Branch order sets priority. Recording and Saving win over an armed start, and arming wins over
// Failed, so arming while Failed reads STARTING. Anything else unmatched, such as Ready without a
// clean feed, reads WARMING with a pulsing dot.
void chooseChip(RecordControls& c, RecordControls::RecorderState state, bool arming,
                bool cleanFeed) {
    using State = RecordControls::RecorderState;
    if (state == State::Recording) {
        c.chipText = QStringLiteral("REC");
        c.dotColor = PaletteColor::Coral;
        c.dotPulses = true;
    } else if (state == State::Saving) {
        c.chipText = QStringLiteral("SAVING");
        c.dotColor = PaletteColor::TextSecondary;
        c.dotPulses = false;
    } else if (arming) {
        c.chipText = QStringLiteral("STARTING");
        c.dotColor = PaletteColor::Warning;
        c.dotPulses = true;
    } else if (state == State::Failed) {
        // The recorder waits for a retry: nothing is warming up.
        c.chipText = QStringLiteral("FAILED");
        c.dotColor = PaletteColor::Danger;
        c.dotPulses = false;
    } else if (state == State::Ready && cleanFeed) {
        c.chipText = QStringLiteral("READY");
        c.dotColor = PaletteColor::Mint;
        c.dotPulses = false;
    } else {
        c.chipText = QStringLiteral("WARMING");
        c.dotColor = PaletteColor::Warning;
        c.dotPulses = true;
    }
}

void chooseHint(RecordControls& c, RecordControls::RecorderState state,
                RecordControls::SaveStage stage, bool arming, bool cleanFeed,
                const QString& failure) {
    using State = RecordControls::RecorderState;
    // Storage failures come first. The full-disk text is replaced by a translated hint, and any
    // other storage failure text is shown as it arrives.
    if (state == State::Failed && RecordingEngine::isStorageFailure(failure.toStdString())) {
        c.hint = failure == QLatin1String(RecordingEngine::kNoDiskSpaceText)
                     ? translated("Not enough disk space to record — tap to retry")
                     : failure;
    } else if (state == State::Failed &&
               failure == QLatin1String(RecordingEngine::kCameraStoppedClipSavedText)) {
        c.hint = translated("The camera stopped — clip saved");
    } else if (state == State::Failed &&
               failure == QLatin1String(RecordingEngine::kCameraStoppedText)) {
        c.hint = translated("The camera stopped — tap to retry");
    } else if (state == State::Failed) {
        c.hint = translated("Camera unavailable — tap to retry");
    } else if (state == State::Saving) {
        // The Smoothing stage borrows the Smooth loop style's processing text, translated under
        // this file's context. Every other save stage reads the generic saving hint.
        c.hint = stage == RecordControls::SaveStage::Smoothing
                     ? translated(loopStyleRow(LoopStyle::Smooth).processingText)
                     : translated("Saving your clip…");
    } else if (arming) {
        c.hint = translated("Waiting for a clean image…");
    } else if (state == State::Ready && cleanFeed) {
        c.hint = translated("Press ⏎ to record");
    } else {
        c.hint = translated("Getting the camera ready…");
    }
    // The hint hides while recording, and also for Ready that is not arming and has no clean feed.
    // In that case the "Getting the camera ready…" text is computed but stays hidden while the
    // chip reads WARMING.
    c.showsHint = state != State::Recording && !(state == State::Ready && !arming && !cleanFeed);
}

void chooseButton(RecordControls& c, RecordControls::RecorderState state, bool arming) {
    using State = RecordControls::RecorderState;
    using Button = RecordControls::Button;
    using Op = RecordControls::Operation;
    // The shared defaults are set first, so each branch only overrides what differs. Only the
    // Disabled branch clears enabled and dims opacity to 0.45.
    c.enabled = true;
    c.opacity = 1.0;
    c.ringAlpha = 0.6;
    c.ringColor = PaletteColor::Coral;
    if (state == State::Recording) {
        c.button = Button::Stop;
        c.ringAlpha = 1.0;
        c.tooltip = translated("Stop & loop");
        c.press = Op::Stop;
    } else if (arming) {
        c.button = Button::Spinner;
        c.ringColor = PaletteColor::Warning;
        c.tooltip = translated("Waiting for a clean image — tap to cancel");
        c.press = Op::Disarm;
    } else if (state == State::Failed) {
        c.button = Button::Retry;
        c.tooltip = translated("Retry");
        c.press = Op::Prepare;
    } else if (state == State::Ready) {
        c.button = Button::Record;
        c.tooltip = translated("Start recording");
        c.press = Op::Arm;
    } else {
        c.button = Button::Disabled;
        c.tooltip = translated("Start recording");
        c.enabled = false;
        c.opacity = 0.45;
        c.press = Op::None;
    }
}

}  // namespace

RecordControls RecordControls::forState(RecorderState state, SaveStage stage, bool arming,
                                        bool cleanFeed, const QString& failure) {
    RecordControls c;
    chooseChip(c, state, arming, cleanFeed);
    chooseHint(c, state, stage, arming, cleanFeed, failure);
    chooseButton(c, state, arming);
    return c;
}

RecordControls::Operation RecordControls::returnOperation(RecorderState state, bool arming,
                                                          bool autoRepeat, bool recordingAtPress) {
    if (state == RecorderState::Recording) {
        // An auto-repeat of a key pressed before recording began gives None. A fresh press, or a
        // repeat of a press made during recording, gives Stop.
        return autoRepeat && !recordingAtPress ? Operation::None : Operation::Stop;
    }
    if (arming) {
        return Operation::Disarm;
    }
    if (state == RecorderState::Failed) {
        return Operation::Prepare;
    }
    // Ready, Saving and every other state fall through to Arm, even where the button itself is
    // disabled.
    return Operation::Arm;
}

}  // namespace velmora
