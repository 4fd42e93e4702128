#pragma once

#include <chrono>
#include <optional>

#include "platform/Clock.h"

namespace velmora {

// Turns one press on a clip's thumbnail into swell progress (0…1), a pop (the deep click, once
// per press) and a click (a plain press released inside).
//
// A pointer that reports pressure drives it by stage and pressure: stage 2 or more is the deep
// click and holds the progress at 1; stage 1 gives (pressure − threshold) / (1 − threshold), never
// below 0; any other stage 0. A pressure-only device (0…1, no stages) is read as stage 2 at full
// pressure, stage 1 above 0, else stage 0.
//
// A pointer without pressure holds instead: after holdDelay the progress rises evenly to 1 over
// holdRise, and reaching 1 is the pop. A release before the pop is a click.
//
// A release reports progress 0 and a click only when the press had no pop and ended inside. Values,
// no threads; times are of whatever clock the caller reads.
class ForcePress {
public:
    static constexpr double kSwellThreshold = 0.3;
    static constexpr platform::Nanos kHoldDelay = std::chrono::milliseconds(200);
    static constexpr platform::Nanos kHoldRise = std::chrono::milliseconds(500);

    struct Step {
        std::optional<double> progress;  // none: no news
        bool pop = false;
        bool click = false;
        bool operator==(const Step&) const = default;
    };

    [[nodiscard]] static double stageOneProgress(double pressure,
                                                 double threshold = kSwellThreshold);
    [[nodiscard]] static int stageOfPressure(double pressure);

    void setHoldDelay(platform::Nanos delay) { holdDelay_ = delay; }
    void setHoldRise(platform::Nanos rise) { holdRise_ = rise; }
    [[nodiscard]] platform::Nanos holdDelay() const { return holdDelay_; }
    [[nodiscard]] platform::Nanos holdRise() const { return holdRise_; }

    [[nodiscard]] bool isPressed() const { return pressed_; }

    Step press(platform::Nanos now);
    // A pressure report of a pointer that has pressure; from then on this press does not hold.
    Step pressure(int stage, double pressure);
    // The hold stand-in, asked while pressed.
    Step hold(platform::Nanos now);
    Step release(bool inside);

private:
    Step deepClick();

    platform::Nanos holdDelay_ = kHoldDelay;
    platform::Nanos holdRise_ = kHoldRise;
    bool pressed_ = false;
    bool deepClicked_ = false;
    bool reportsPressure_ = false;
    platform::Nanos pressedAt_{};
};

}  // namespace velmora
