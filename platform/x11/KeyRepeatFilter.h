#pragma once

#include <cstdint>
#include <optional>

namespace velmora::platform {

// Tells a real key press from the keyboard's auto-repeat in the X core event stream.
//
// A held key repeats as a release followed at once by a press of the same key with the same
// server time; a real press never shares its release's timestamp. Any other key event in between
// ends the pair. Plain value, one per event stream.
class KeyRepeatFilter {
public:
    // True for a real press, false for a repeat.
    bool pressed(std::uint8_t keycode, std::uint32_t time);
    void released(std::uint8_t keycode, std::uint32_t time);

private:
    struct Release {
        std::uint8_t keycode;
        std::uint32_t time;
        friend bool operator==(const Release&, const Release&) = default;
    };
    std::optional<Release> lastRelease_;
};

}  // namespace velmora::platform
