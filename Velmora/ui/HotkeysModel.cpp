/*
 * Exposes a HotkeyStore to QML by integer action id: reads and writes go straight to the store
 * once the id is turned into a HotkeyAction, and the store's two change signals are forwarded
 * unchanged. Ids that name no action make reads empty or false and writes do nothing.
 */
#include "Velmora/ui/HotkeysModel.h"

#include "Velmora/core/hotkeys/HotkeyAction.h"
#include "Velmora/core/hotkeys/HotkeyDisplay.h"
#include "Velmora/core/hotkeys/HotkeyStore.h"

namespace velmora::ui {

namespace {

// Ids of 0 or less are refused before the unsigned cast, so -1 cannot wrap into a large id.
std::optional<HotkeyAction> action(int id) {
    return id > 0 ? hotkeyActionFromId(static_cast<std::uint32_t>(id)) : std::nullopt;
}

}  // namespace

HotkeysModel::HotkeysModel(HotkeyStore& store, QObject* parent) : QObject(parent), store_(store) {
    connect(&store_, &HotkeyStore::recordingActionChanged, this,
            &HotkeysModel::recordingActionIdChanged);
    connect(&store_, &HotkeyStore::bindingsChanged, this, &HotkeysModel::bindingsChanged);
}

int HotkeysModel::recordingActionId() const {
    return static_cast<int>(store_.recordingActionId());
}

void HotkeysModel::setRecordingActionId(int id) {
    // Any id of 0 or below is stored as 0, meaning no action is being recorded.
    store_.setRecordingActionId(id > 0 ? static_cast<quint32>(id) : 0);
}

QList<int> HotkeysModel::actionIds() {
    QList<int> ids;
    // Built anew on each read from kHotkeyActions, so the order follows that list.
    for (const auto each : kHotkeyActions) {
        ids.push_back(static_cast<int>(hotkeyId(each)));
    }
    return ids;
}

QString HotkeysModel::displayText(int actionId) const {
    const auto found = action(actionId);
    return found ? store_.binding(*found).display : QString();
}

QStringList HotkeysModel::keycapKeys(int actionId) const {
    const auto found = action(actionId);
    return found ? velmora::keycapKeys(store_.binding(*found).display) : QStringList();
}

QStringList HotkeysModel::keycapKeysOf(const QString& display) const {
    return velmora::keycapKeys(display);
}

bool HotkeysModel::hasCustomBinding(int actionId) const {
    const auto found = action(actionId);
    return found && store_.hasCustomBinding(*found);
}

void HotkeysModel::setBinding(int actionId, int keyCode, int modifiers, const QString& display) {
    // Negative key codes or modifiers are dropped rather than cast to unsigned.
    if (const auto found = action(actionId); found && keyCode >= 0 && modifiers >= 0) {
        store_.setBinding(HotkeyBinding{static_cast<std::uint32_t>(keyCode),
                                        static_cast<std::uint32_t>(modifiers), display},
                          *found);
    }
}

void HotkeysModel::resetBinding(int actionId) {
    if (const auto found = action(actionId)) {
        store_.resetBinding(*found);
    }
}

}  // namespace velmora::ui
