/*
 * Converts the record screen's numbers from QML into RecordControls enums, asks the core for the
 * control state, and returns it as a string-keyed map or an operation name. An out-of-range
 * recorder state is logged and read as Idle. An out-of-range save stage is silently read as None.
 * Colours are returned as PaletteColor numbers and enums as lower-case names.
 */
#include "Velmora/ui/screens/RecordRules.h"

#include <QDebug>

#include "Velmora/core/screens/RecordControls.h"

namespace velmora {

namespace {

RecordControls::RecorderState recorderState(int value) {
    using State = RecordControls::RecorderState;
    // This assumes the recorder states run contiguously from Failed to Saving. Any other number is
    // logged and shown as Idle, so the controls still draw.
    if (value < static_cast<int>(State::Failed) || value > static_cast<int>(State::Saving)) {
        qWarning("RecordRules: no recorder state %d", value);
        return State::Idle;
    }
    return static_cast<State>(value);
}

RecordControls::SaveStage saveStage(int value) {
    using Stage = RecordControls::SaveStage;
    // Save stages outside None to Smoothing quietly become None, without a warning.
    return value >= static_cast<int>(Stage::None) && value <= static_cast<int>(Stage::Smoothing)
               ? static_cast<Stage>(value)
               : Stage::None;
}

// These are the operation names listed in the header. None, and any value not listed, gives
// "none".
QString operationName(RecordControls::Operation op) {
    using Op = RecordControls::Operation;
    switch (op) {
        case Op::Stop:
            return QStringLiteral("stop");
        case Op::Disarm:
            return QStringLiteral("disarm");
        case Op::Prepare:
            return QStringLiteral("prepare");
        case Op::Arm:
            return QStringLiteral("arm");
        case Op::None:
            break;
    }
    return QStringLiteral("none");
}

QString buttonName(RecordControls::Button button) {
    using Button = RecordControls::Button;
    // Disabled falls through to the final return, so it shares "disabled" with any value not
    // listed.
    switch (button) {
        case Button::Stop:
            return QStringLiteral("stop");
        case Button::Spinner:
            return QStringLiteral("spinner");
        case Button::Retry:
            return QStringLiteral("retry");
        case Button::Record:
            return QStringLiteral("record");
        case Button::Disabled:
            break;
    }
    return QStringLiteral("disabled");
}

}  // namespace

QVariantMap RecordRules::controls(int state, int stage, bool arming, bool cleanFeed,
                                  const QString& failure) const {
    // The failure message is passed through unchanged. The header's default makes it empty when
    // QML leaves it out.
    const auto c = RecordControls::forState(recorderState(state), saveStage(stage), arming,
                                            cleanFeed, failure);
    // Both colours are cast to their PaletteColor numbers. Every other field keeps its core type
    // inside the QVariant.
    return {{QStringLiteral("chipText"), c.chipText},
            {QStringLiteral("dotColor"), static_cast<int>(c.dotColor)},
            {QStringLiteral("dotPulses"), c.dotPulses},
            {QStringLiteral("hint"), c.hint},
            {QStringLiteral("showsHint"), c.showsHint},
            {QStringLiteral("button"), buttonName(c.button)},
            {QStringLiteral("ringColor"), static_cast<int>(c.ringColor)},
            {QStringLiteral("ringAlpha"), c.ringAlpha},
            {QStringLiteral("tooltip"), c.tooltip},
            {QStringLiteral("enabled"), c.enabled},
            {QStringLiteral("opacity"), c.opacity},
            {QStringLiteral("press"), operationName(c.press)}};
}

QString RecordRules::returnOperation(int state, bool arming, bool autoRepeat,
                                     bool recordingAtPress) const {
    // Only the state is validated. The three flags go to the core as they are.
    return operationName(RecordControls::returnOperation(recorderState(state), arming, autoRepeat,
                                                         recordingAtPress));
}

}  // namespace velmora
