/*
 * Reads and writes three preview keys in the model's user defaults, going to the store on each
 * read instead of keeping a copy. Each setter reads the value first, writes it, then reads it
 * again. It emits the key's change signal only when the read value moved. So writing the value
 * already there, or writing with no defaults store, stays silent.
 */
#include "Velmora/ui/PreviewSettings.h"

#include <limits>

#include "Velmora/core/model/AppState.h"
#include "platform/Defaults.h"

namespace velmora::ui {

PreviewSettings::PreviewSettings(AppState& state, QObject* parent)
    : QObject(parent), state_(state) {}

bool PreviewSettings::mirrorPreview() const {
    const auto& defaults = state_.userDefaults();
    // With no defaults store or no stored key, mirroring counts as on. Only a stored value is
    // asked for its boolean.
    return !defaults || !defaults->contains(kMirrorPreviewKey) ||
           defaults->boolValue(kMirrorPreviewKey);
}

void PreviewSettings::setMirrorPreview(bool on) {
    const bool before = mirrorPreview();
    if (const auto& defaults = state_.userDefaults()) {
        defaults->set(kMirrorPreviewKey, on);
    }
    // The reads are compared, not the argument: writing true while the key is absent still reads
    // true before and after, so nothing is emitted.
    if (mirrorPreview() != before) {
        emit mirrorPreviewChanged();
    }
}

bool PreviewSettings::pipSwapped() const {
    const auto& defaults = state_.userDefaults();
    return defaults && defaults->boolValue(kPipSwappedKey);
}

void PreviewSettings::setPipSwapped(bool swapped) {
    const bool before = pipSwapped();
    if (const auto& defaults = state_.userDefaults()) {
        defaults->set(kPipSwappedKey, swapped);
    }
    if (pipSwapped() != before) {
        emit pipSwappedChanged();
    }
}

int PreviewSettings::pipCorner() const {
    const auto& defaults = state_.userDefaults();
    if (!defaults || !defaults->contains(kPipCornerKey)) {
        // An absent key or a missing store reads as corner 1.
        return 1;
    }
    const std::int64_t stored = defaults->integerValue(kPipCornerKey);
    // Out of the int range it is no corner either; -1 reads as the default corner.
    return stored < std::numeric_limits<int>::min() || stored > std::numeric_limits<int>::max()
               ? -1
               : static_cast<int>(stored);
}

void PreviewSettings::setPipCorner(int corner) {
    const int before = pipCorner();
    if (const auto& defaults = state_.userDefaults()) {
        defaults->set(kPipCornerKey, corner);
    }
    if (pipCorner() != before) {
        emit pipCornerChanged();
    }
}

}  // namespace velmora::ui
