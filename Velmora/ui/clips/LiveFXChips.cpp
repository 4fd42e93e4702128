/*
 * Exposes LiveFXChipRow to QML, converting at each call between QML's integer LiveFXChoice values
 * and an optional LiveFXEffect. chips builds the row's view data in kChips order, while select and
 * hover return the new state as integers. For select, -1 means change nothing.
 */
#include "Velmora/ui/clips/LiveFXChips.h"

#include "Velmora/core/model/LiveFXChoice.h"
#include "Velmora/ui/clips/LiveFXChipRow.h"

namespace velmora::ui {

namespace {

// QML's value is a LiveFXChoice.
std::optional<LiveFXEffect> fromQml(int value) {
    // The integer is cast without a range check; liveFXEffect then gives nullopt for the None
    // choice.
    return liveFXEffect(static_cast<LiveFXChoice>(value));
}

int toQml(std::optional<LiveFXEffect> effect) {
    return static_cast<int>(liveFXChoice(effect));
}

QString text(std::string_view view) {
    return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size()));
}

}  // namespace

QVariantList LiveFXChips::chips(bool supported, int current, int hovered) {
    QVariantList chips;
    for (const auto& chip : LiveFXChipRow::kChips) {
        // current and hovered are converted again for each chip.
        const bool active = LiveFXChipRow::isActive(chip.effect, supported, fromQml(current));
        const bool highlighted = LiveFXChipRow::isHighlighted(chip.effect, supported,
                                                              fromQml(hovered), fromQml(current));
        chips.append(QVariantMap{
            {QStringLiteral("effect"), toQml(chip.effect)},
            {QStringLiteral("label"), text(chip.label)},
            {QStringLiteral("symbol"), text(active ? chip.selectedSymbol : chip.symbol)},
            {QStringLiteral("active"), active},
            {QStringLiteral("highlighted"), highlighted},
            {QStringLiteral("tint"), text(LiveFXChipRow::tint(active, highlighted))},
        });
    }
    return chips;
}

int LiveFXChips::select(int effect, bool wasActive, bool supported) {
    const auto chip = fromQml(effect);
    // A value that names no effect, such as None, changes nothing.
    if (!chip) {
        return -1;
    }
    const auto chosen = LiveFXChipRow::select(*chip, wasActive, supported);
    // An unsupported row gives -1; turning the effect off gives None's integer.
    return chosen ? toQml(*chosen) : -1;
}

int LiveFXChips::hover(bool inside, int effect, int hovered) {
    const auto chip = fromQml(effect);
    // A value that names no chip leaves the hovered value exactly as QML passed it.
    if (!chip) {
        return hovered;
    }
    return toQml(LiveFXChipRow::hover(inside, *chip, fromQml(hovered)));
}

QString LiveFXChips::hint(bool restartNeeded) {
    return text(LiveFXChipRow::hint(restartNeeded));
}

}  // namespace velmora::ui
