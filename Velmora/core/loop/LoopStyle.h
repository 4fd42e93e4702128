#pragma once

#include <QObject>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/EnumCount.h"

namespace velmora {

// How a clip's loop variant closes the loop, in declaration order: the clip played backwards
// ("pingpong"), a short morph from the last frame to the first ("smooth"), or no variant at all,
// the camera daemon playing the clip with the lag effect ("lag"). The user's default style is
// applied to every recorded clip.
// Declared once, in a namespace of its own, so that QML reads it by name (LoopStyle.…).
// A style added here fails to compile until it has its row in kLoopStyleRows.
namespace loopstyle {
Q_NAMESPACE
enum class LoopStyle { Pingpong, Smooth, SimulatedLag };
Q_ENUM_NS(LoopStyle)
}  // namespace loopstyle
using loopstyle::LoopStyle;

// One loop style as the program stores and shows it. The texts are English source texts.
struct LoopStyleRow {
    LoopStyle style;
    // The stored name, the vocabulary the recorder, the restyle, the clip records and the
    // setting share.
    std::string_view raw;
    const char* text;            // in the clip menus and the settings' list of styles
    const char* badge;           // the clip's badge: a short word beside the symbol
    const char* symbol;          // the badge's symbol
    const char* description;     // the hint under the settings' loop-style card
    const char* processingText;  // beside a clip while its loop is made in this style
};

// Every style, in the order the menus and the settings list them.
inline constexpr std::array<LoopStyleRow, 3> kLoopStyleRows{{
    {LoopStyle::Pingpong, "pingpong", "Ping-pong", "Ping-pong", "arrow.left.arrow.right",
     "Plays forward then reverse, so the loop is always perfectly seamless. Best for subtle "
     "movement.",
     "Finishing the loop…"},
    {LoopStyle::SimulatedLag, "lag", "Simulated lag", "Lag", "wifi.exclamationmark",
     "Plays your clip with random freezes and stutters, like a spotty connection — and never the "
     "same way twice.",
     "Finishing the loop…"},
    {LoopStyle::Smooth, "smooth", "AI morph", "AI", "sparkles",
     "Synthesizes in-between frames on-device to morph the seam. Best for small motion.",
     "Smoothing the loop with AI…"},
}};

// One row per style: a style without its row fails to compile.
static_assert(kLoopStyleRows.size() == platform::enumCount<LoopStyle>(),
              "every LoopStyle has its row");
static_assert(
    [] {
        std::array<int, kLoopStyleRows.size()> rows{};
        for (const LoopStyleRow& row : kLoopStyleRows) {
            ++rows[static_cast<std::size_t>(row.style)];
        }
        for (const int each : rows) {
            if (each != 1) {
                return false;
            }
        }
        return true;
    }(),
    "one row per LoopStyle");

// The style's row.
[[nodiscard]] constexpr const LoopStyleRow& loopStyleRow(LoopStyle style) {
    for (const LoopStyleRow& row : kLoopStyleRows) {
        if (row.style == style) {
            return row;
        }
    }
    return kLoopStyleRows.front();
}

// The stored text of a style: "pingpong", "smooth" or "lag".
[[nodiscard]] std::string_view rawValue(LoopStyle style);
// Exactly "pingpong", "smooth" or "lag"; any other text is no style.
[[nodiscard]] std::optional<LoopStyle> loopStyleFromRaw(std::string_view raw);
// A style name as stored in a clip's metadata or a setting: as loopStyleFromRaw, and the older
// name "freeze" reads as SimulatedLag.
[[nodiscard]] std::optional<LoopStyle> loopStyleFromStored(std::string_view stored);

}  // namespace velmora
