/*
 * Builds one menu item per row of kLoopStyleRows, in table order, from each row's style and text.
 * It marks the item whose style matches the clip's stored style.
 */
#include "Velmora/core/clips/LoopStyleMenuItems.h"

namespace velmora {

std::array<LoopStyleMenuItems::Item, kLoopStyleRows.size()> LoopStyleMenuItems::items(
    const std::optional<std::string>& style) {
    // An absent or unrecognised name leaves current empty, and an empty optional never equals a
    // style, so no item is marked.
    const std::optional<LoopStyle> current = style ? loopStyleFromStored(*style) : std::nullopt;
    std::array<Item, kLoopStyleRows.size()> items{};
    for (std::size_t i = 0; i < items.size(); ++i) {
        const LoopStyleRow& row = kLoopStyleRows[i];
        items[i] = Item{row.style, row.text, current == row.style};
    }
    return items;
}

}  // namespace velmora
