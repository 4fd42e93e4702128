/*
 * Tests RecordControls, which turns the recorder's situation into the look and behaviour of the
 * record controls. forState takes the recorder state, save stage, arming flag, clean-image flag
 * and, optionally, a failure text. It returns the chip, dot, hint, button face, ring, tooltip,
 * opacity and the operation a press performs. returnOperation picks what the Return key does,
 * including while the key auto-repeats.
 */
#include "Velmora/core/screens/RecordControls.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using State = RecordControls::RecorderState;
using Stage = RecordControls::SaveStage;
using Button = RecordControls::Button;
using Op = RecordControls::Operation;

// From the table: an armed start shows STARTING with a spinner and a Disarm press, over both Ready
// and Failed. A recording outranks arming. Without a clean image, Ready still shows WARMING. A
// Smoothing save stage changes only the hint.
TEST(RecordControls, EachStateHasItsChipHintButtonAndReturn) {
    struct Case {
        State state;
        Stage stage;
        bool arming;
        bool clean;
        const char* chip;
        PaletteColor dot;
        bool pulses;
        const char* hint;  // empty: no hint line
        Button button;
        bool enabled;
        Op onReturn;
    };
    const Case cases[] = {
        {State::Idle, Stage::None, false, false, "WARMING", PaletteColor::Warning, true,
         "Getting the camera ready…", Button::Disabled, false, Op::Arm},
        {State::Idle, Stage::None, false, true, "WARMING", PaletteColor::Warning, true,
         "Getting the camera ready…", Button::Disabled, false, Op::Arm},
        // Ready without a clean image: only the chip speaks.
        {State::Ready, Stage::None, false, false, "WARMING", PaletteColor::Warning, true, "",
         Button::Record, true, Op::Arm},
        {State::Ready, Stage::None, false, true, "READY", PaletteColor::Mint, false,
         "Press ⏎ to record", Button::Record, true, Op::Arm},
        {State::Ready, Stage::None, true, false, "STARTING", PaletteColor::Warning, true,
         "Waiting for a clean image…", Button::Spinner, true, Op::Disarm},
        {State::Ready, Stage::None, true, true, "STARTING", PaletteColor::Warning, true,
         "Waiting for a clean image…", Button::Spinner, true, Op::Disarm},
        {State::Recording, Stage::None, false, true, "REC", PaletteColor::Coral, true, "",
         Button::Stop, true, Op::Stop},
        // A start still armed while recording: recording wins everywhere.
        {State::Recording, Stage::None, true, false, "REC", PaletteColor::Coral, true, "",
         Button::Stop, true, Op::Stop},
        {State::Saving, Stage::Finishing, false, true, "SAVING", PaletteColor::TextSecondary, false,
         "Saving your clip…", Button::Disabled, false, Op::Arm},
        {State::Saving, Stage::None, false, false, "SAVING", PaletteColor::TextSecondary, false,
         "Saving your clip…", Button::Disabled, false, Op::Arm},
        {State::Saving, Stage::Smoothing, false, true, "SAVING", PaletteColor::TextSecondary, false,
         "Smoothing the loop with AI…", Button::Disabled, false, Op::Arm},
        {State::Failed, Stage::None, false, true, "FAILED", PaletteColor::Danger, false,
         "Camera unavailable — tap to retry", Button::Retry, true, Op::Prepare},
        {State::Failed, Stage::None, true, false, "STARTING", PaletteColor::Warning, true,
         "Camera unavailable — tap to retry", Button::Spinner, true, Op::Disarm},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << static_cast<int>(c.state) << "/" << static_cast<int>(c.stage) << " arming "
                     << c.arming << " clean " << c.clean);
        const auto look = RecordControls::forState(c.state, c.stage, c.arming, c.clean);
        EXPECT_EQ(look.chipText, QString::fromUtf8(c.chip));
        EXPECT_EQ(look.dotColor, c.dot);
        EXPECT_EQ(look.dotPulses, c.pulses);
        // An empty hint in the table means no hint line, so the hint text is compared only when
        // one is shown.
        EXPECT_EQ(look.showsHint, *c.hint != '\0');
        if (look.showsHint) {
            EXPECT_EQ(look.hint, QString::fromUtf8(c.hint));
        }
        EXPECT_EQ(look.button, c.button);
        EXPECT_EQ(look.enabled, c.enabled);
        // A disabled face is drawn at 0.45 opacity and its press does nothing.
        EXPECT_EQ(look.opacity, c.enabled ? 1.0 : 0.45);
        // The button does what Return does wherever it can be pressed.
        EXPECT_EQ(look.press, c.enabled ? c.onReturn : Op::None);
        // This call has no auto-repeat and no recording at the press, so it matches onReturn even
        // for disabled rows. For example, Idle and Saving still return Arm.
        EXPECT_EQ(RecordControls::returnOperation(c.state, c.arming, false, false), c.onReturn);
    }
}

// A failure of the movie's storage speaks for itself, and so does a camera that stopped during a
// recording; every other failure reads as the camera's.
TEST(RecordControls, AStorageFailureOrAStoppedCameraIsShownInItsOwnWords) {
    const struct {
        const char* failure;
        const char* hint;
    } cases[] = {
        {RecordingEngine::kNoDiskSpaceText, "Not enough disk space to record — tap to retry"},
        {"Could not save clip: cannot write the movie: Input/output error",
         "Could not save clip: cannot write the movie: Input/output error"},
        {"Could not save clip: Read-only file system",
         "Could not save clip: Read-only file system"},
        {RecordingEngine::kCameraStoppedText, "The camera stopped — tap to retry"},
        {RecordingEngine::kCameraStoppedClipSavedText, "The camera stopped — clip saved"},
        {"Could not start encoder", "Camera unavailable — tap to retry"},
        {"", "Camera unavailable — tap to retry"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        const auto look = RecordControls::forState(State::Failed, Stage::None, false, true,
                                                   QString::fromUtf8(c.failure));
        EXPECT_TRUE(look.showsHint);
        EXPECT_EQ(look.hint, QString::fromUtf8(c.hint));
        EXPECT_EQ(look.chipText, QStringLiteral("FAILED")) << "the chip tells the failure too";
        EXPECT_EQ(look.button, Button::Retry);
    }
    // Only a failed recorder has a failure to show.
    EXPECT_EQ(RecordControls::forState(State::Saving, Stage::None, false, true,
                                       QString::fromUtf8(RecordingEngine::kNoDiskSpaceText))
                  .hint,
              QStringLiteral("Saving your clip…"));
}

// Only Recording draws a full-strength coral ring. An armed start uses a Warning ring, and every
// other face uses coral at 0.6 alpha. The tooltip names what a press does for that face.
TEST(RecordControls, TheButtonsRingAndTooltipFollowItsFace) {
    struct Case {
        State state;
        bool arming;
        PaletteColor ring;
        double alpha;
        const char* tooltip;
    };
    const Case cases[] = {
        {State::Recording, false, PaletteColor::Coral, 1.0, "Stop & loop"},
        {State::Ready, true, PaletteColor::Warning, 0.6,
         "Waiting for a clean image — tap to cancel"},
        {State::Failed, false, PaletteColor::Coral, 0.6, "Retry"},
        {State::Ready, false, PaletteColor::Coral, 0.6, "Start recording"},
        {State::Idle, false, PaletteColor::Coral, 0.6, "Start recording"},
        {State::Saving, false, PaletteColor::Coral, 0.6, "Start recording"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tooltip);
        const auto look = RecordControls::forState(c.state, Stage::None, c.arming, true);
        EXPECT_EQ(look.ringColor, c.ring);
        EXPECT_EQ(look.ringAlpha, c.alpha);
        EXPECT_EQ(look.tooltip, QString::fromUtf8(c.tooltip));
    }
}

// recordingAtPress says whether the recording was already running when the key first went down. A
// repeat stops the recording only in that case, so holding the Return that started a recording
// does not end it. While Ready, repeats toggle between Disarm and Arm with the arming flag.
TEST(RecordControls, AHeldReturnNeverStopsTheRecordingItsOwnPressStarted) {
    struct Case {
        const char* name;
        State state;
        bool arming;
        bool autoRepeat;
        bool recordingAtPress;
        Op op;
    };
    const Case cases[] = {
        {"a fresh press stops", State::Recording, false, false, false, Op::Stop},
        {"a repeat of a press made while recording stops", State::Recording, false, true, true,
         Op::Stop},
        {"a repeat after the press started the recording does nothing", State::Recording, false,
         true, false, Op::None},
        {"repeats while armed drop the start", State::Ready, true, true, false, Op::Disarm},
        {"and arm it again", State::Ready, false, true, false, Op::Arm},
        {"a repeat retries a failed recorder", State::Failed, false, true, false, Op::Prepare},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            RecordControls::returnOperation(c.state, c.arming, c.autoRepeat, c.recordingAtPress),
            c.op);
    }
}

}  // namespace
}  // namespace velmora
