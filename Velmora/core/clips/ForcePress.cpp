/*
 * Turns raw press, pressure, hold and release events into Step values, keeping only whether a
 * press is down, whether it has popped, whether its pointer reports pressure and when it began.
 * Each new press resets all of that, and release ends it. Pressure reports and the timed hold are
 * two paths to the same deepClick, which yields the pop at most once per press.
 */
#include "Velmora/core/clips/ForcePress.h"

#include <algorithm>

namespace velmora {

double ForcePress::stageOneProgress(double pressure, double threshold) {
    // Maps pressure above the threshold onto 0…1: pressure 0.65 with threshold 0.3 gives 0.35 /
    // 0.7 = 0.5, and anything at or below 0.3 clamps to 0.
    return std::clamp((pressure - threshold) / (1 - threshold), 0.0, 1.0);
}

int ForcePress::stageOfPressure(double pressure) {
    if (pressure >= 1) {
        return 2;
    }
    return pressure > 0 ? 1 : 0;
}

ForcePress::Step ForcePress::press(platform::Nanos now) {
    // A new press starts clean, even if the previous press was never released.
    pressed_ = true;
    deepClicked_ = false;
    reportsPressure_ = false;
    pressedAt_ = now;
    return {0.0};
}

ForcePress::Step ForcePress::pressure(int stage, double pressure) {
    if (!pressed_) {
        return {};
    }
    // Once set, hold() returns no news for the rest of this press, so the two drivers never
    // compete.
    reportsPressure_ = true;
    if (stage >= 2) {
        return deepClick();
    }
    if (stage == 1) {
        return {stageOneProgress(pressure)};
    }
    return {0.0};
}

ForcePress::Step ForcePress::hold(platform::Nanos now) {
    if (!pressed_ || reportsPressure_) {
        return {};
    }
    if (deepClicked_) {
        return {1.0};
    }
    // Measured from press(), on whatever clock the caller passes to both calls.
    const platform::Nanos held = now - pressedAt_;
    if (held < holdDelay_) {
        return {0.0};
    }
    // With the defaults, 450 ms held gives (450 − 200) / 500 = 0.5. A zero rise time pops as soon
    // as the delay has passed.
    const double rise = holdRise_.count() > 0
                            ? double((held - holdDelay_).count()) / double(holdRise_.count())
                            : 1.0;
    if (rise >= 1) {
        return deepClick();
    }
    return {rise};
}

ForcePress::Step ForcePress::release(bool inside) {
    if (!pressed_) {
        return {};
    }
    // Read before the reset: a press that popped is never also a click.
    const bool popped = deepClicked_;
    pressed_ = false;
    deepClicked_ = false;
    reportsPressure_ = false;
    return {0.0, false, !popped && inside};
}

ForcePress::Step ForcePress::deepClick() {
    Step step{1.0};
    // Later deep reports still return progress 1 but no second pop.
    if (!deepClicked_) {
        deepClicked_ = true;
        step.pop = true;
    }
    return step;
}

}  // namespace velmora
