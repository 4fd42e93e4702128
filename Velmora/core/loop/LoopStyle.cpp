#include "Velmora/core/loop/LoopStyle.h"

namespace velmora {

std::string_view rawValue(LoopStyle style) {
    switch (style) {
        case LoopStyle::Pingpong:
            return "pingpong";
        case LoopStyle::Smooth:
            return "smooth";
        case LoopStyle::SimulatedLag:
            return "lag";
    }
    return "pingpong";
}

std::optional<LoopStyle> loopStyleFromRaw(std::string_view raw) {
    for (const LoopStyle style :
         {LoopStyle::Pingpong, LoopStyle::Smooth, LoopStyle::SimulatedLag}) {
        if (raw == rawValue(style)) {
            return style;
        }
    }
    return std::nullopt;
}

std::optional<LoopStyle> loopStyleFromStored(std::string_view stored) {
    return stored == "freeze" ? std::optional(LoopStyle::SimulatedLag) : loopStyleFromRaw(stored);
}

}  // namespace velmora
