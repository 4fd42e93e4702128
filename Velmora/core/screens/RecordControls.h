#pragma once

#include <QString>

#include "Velmora/core/capture/RecordingEngine.h"
#include "Velmora/core/screens/PaletteColor.h"

namespace velmora {

// What the record screen shows and does for a state of the recorder: the status chip, the hint
// under the timer, the round primary button and the operation of the Return key. A plain value.
struct RecordControls {
    using RecorderState = RecordingEngine::State::Case;
    using SaveStage = RecordingEngine::SaveStage;

    // The primary button's face.
    enum class Button {
        Stop,      // a rounded square: stops and saves the recording
        Spinner,   // a start waits for a clean image: a press drops it
        Retry,     // the recorder failed: a press prepares it again
        Record,    // a round dot: a press arms the start
        Disabled,  // the round dot, dimmed, while nothing can start
    };
    // What the primary button or the Return key asks of the model.
    enum class Operation {
        None,
        Stop,     // drop an armed start, then stop and save a running recording
        Disarm,   // drop the armed start
        Prepare,  // get the recorder ready again
        Arm,      // start at the first clean image (does nothing unless the recorder is ready)
    };

    QString chipText;  // shown as it stands
    PaletteColor dotColor = PaletteColor::Warning;
    bool dotPulses = false;
    QString hint;  // in the current language
    bool showsHint = true;
    Button button = Button::Disabled;
    PaletteColor ringColor = PaletteColor::Coral;
    double ringAlpha = 0.6;
    QString tooltip;  // in the current language
    bool enabled = false;
    double opacity = 1.0;
    Operation press = Operation::None;

    friend bool operator==(const RecordControls&, const RecordControls&) = default;

    // cleanFeed: the camera gives a clean image now. failure: a failed recorder's text; one that
    // tells of the movie's storage (a full disk) is the hint, in place of the camera's, and a
    // recording its camera ended says that the camera stopped, and whether its clip was saved.
    [[nodiscard]] static RecordControls forState(RecorderState state, SaveStage stage, bool arming,
                                                 bool cleanFeed, const QString& failure = {});

    // The Return key: the button's operation, and Arm where the button is disabled. A key held
    // down repeats it, but an auto-repeat never stops a recording the same press started
    // (recordingAtPress: a recording ran when the key went down), so holding Return to start
    // does not end the clip a moment later.
    [[nodiscard]] static Operation returnOperation(RecorderState state, bool arming,
                                                   bool autoRepeat, bool recordingAtPress);
};

}  // namespace velmora
