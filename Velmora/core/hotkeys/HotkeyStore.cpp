/*
 * Keeps each action's custom shortcut in a map keyed by its hot-key id, filled once from the
 * defaults at construction and mirrored to them on every set or reset. binding() falls back to the
 * action's default when the map has no entry. After either write, the one registered callback runs
 * whether or not anything changed, so the registration side can register again. The recording
 * action and the registration outcomes are plain state whose setters emit their signals only on a
 * real change.
 */
#include "Velmora/core/hotkeys/HotkeyStore.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "VelmoraShared/AppFlavor.h"
#include "platform/Defaults.h"

namespace velmora {

namespace {

constexpr const char* kKeyPrefix = "hotkey.binding.";

// The stored JSON text; anything but a string is no stored binding.
std::optional<HotkeyBinding> readStored(const platform::Defaults& defaults,
                                        const std::string& key) {
    // A missing key and a value of another JSON type both read as no stored binding, so the action
    // keeps its default.
    const auto value = defaults.object(key);
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    return HotkeyBinding::decode(value->get_ref<const std::string&>());
}

}  // namespace

std::string HotkeyStore::key(HotkeyAction action) {
    // An action with id 3 is stored under "hotkey.binding.3".
    return kKeyPrefix + std::to_string(hotkeyId(action));
}

std::shared_ptr<platform::Defaults> HotkeyStore::standardDefaults(const platform::Bundle& bundle) {
    return platform::Defaults::open(bundle.identifier().value_or(AppFlavor::base()));
}

HotkeyStore::HotkeyStore(std::shared_ptr<platform::Defaults> defaults, QObject* parent)
    : QObject(parent), defaults_(std::move(defaults)) {
    load();
}

HotkeyStore::~HotkeyStore() = default;

void HotkeyStore::load() {
    if (!defaults_) {
        return;
    }
    // Only the actions listed in kHotkeyActions are looked up; any other key under the prefix is
    // never read or touched.
    for (const HotkeyAction action : kHotkeyActions) {
        if (auto stored = readStored(*defaults_, key(action))) {
            bindings_.insert_or_assign(hotkeyId(action), std::move(*stored));
        }
    }
}

HotkeyBinding HotkeyStore::binding(HotkeyAction action) const {
    const auto it = bindings_.find(hotkeyId(action));
    return it == bindings_.end() ? defaultBinding(action) : it->second;
}

bool HotkeyStore::hasCustomBinding(HotkeyAction action) const {
    return bindings_.contains(hotkeyId(action));
}

void HotkeyStore::setBinding(const HotkeyBinding& binding, HotkeyAction action) {
    // try_emplace leaves an existing entry as it is, so changed is decided before the assignment
    // below overwrites it.
    const auto [it, inserted] = bindings_.try_emplace(hotkeyId(action), binding);
    const bool changed = inserted || it->second != binding;
    it->second = binding;
    if (changed) {
        emit bindingsChanged();
    }
    // Written only when the binding encodes and defaults exist; otherwise the old stored text
    // stays, and the next launch loads that instead of this shortcut.
    if (const auto json = binding.encoded(); json && defaults_) {
        defaults_->set(key(action), *json);
    }
    notifyBindingsChanged();
}

void HotkeyStore::resetBinding(HotkeyAction action) {
    // erase returns how many entries went, so the signal fires only when a custom shortcut
    // existed.
    if (bindings_.erase(hotkeyId(action)) > 0) {
        emit bindingsChanged();
    }
    // Removed even when memory had no entry, which also clears a stored value that load skipped
    // because it was not a string.
    if (defaults_) {
        defaults_->remove(key(action));
    }
    notifyBindingsChanged();
}

void HotkeyStore::setRecordingAction(std::optional<HotkeyAction> action) {
    if (recordingAction_ == action) {
        return;
    }
    recordingAction_ = action;
    emit recordingActionChanged();
}

quint32 HotkeyStore::recordingActionId() const {
    return recordingAction_ ? hotkeyId(*recordingAction_) : 0;
}

void HotkeyStore::setRecordingActionId(quint32 id) {
    setRecordingAction(hotkeyActionFromId(id));
}

void HotkeyStore::setOnBindingsChanged(std::function<void()> callback) {
    onBindingsChanged_ = std::move(callback);
}

void HotkeyStore::notifyBindingsChanged() const {
    if (onBindingsChanged_) {
        onBindingsChanged_();
    }
}

HotkeyRegistration HotkeyStore::registration(HotkeyAction action) const {
    const auto it = registrations_.find(action);
    return it == registrations_.end() ? HotkeyRegistration{} : it->second;
}

void HotkeyStore::setRegistrations(std::map<HotkeyAction, HotkeyRegistration> registrations) {
    // Entries equal to a default-constructed registration (Working, no sharedWith) are dropped, so
    // registrations_ holds only other outcomes and the comparison below sees only real changes.
    std::erase_if(registrations,
                  [](const auto& entry) { return entry.second == HotkeyRegistration{}; });
    if (registrations != registrations_) {
        registrations_ = std::move(registrations);
        emit registrationsChanged();
    }
}

}  // namespace velmora
