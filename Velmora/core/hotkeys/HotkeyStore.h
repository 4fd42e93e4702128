#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Velmora/core/hotkeys/HotkeyAction.h"
#include "Velmora/core/hotkeys/HotkeyBinding.h"
#include "Velmora/core/hotkeys/HotkeyRegistration.h"
#include "platform/Bundle.h"

namespace velmora::platform {
class Defaults;
}

namespace velmora {

// The user's own global shortcuts.
//
// An action the user has given a shortcut has an entry in bindings(); every other action uses
// its defaultBinding(). Each entry is kept in the program's own defaults under
// "hotkey.binding.<id>" (the id in decimal) as the binding's JSON text, a string value. The store
// reads them once, at construction: a value that is not such a text leaves its action on the
// default and stays in the defaults as it is. Only ids 1 to 7 are ever read.
//
// No check is made against the default or against other actions: setting the default combination
// still makes it a custom shortcut, and two actions may share one.
//
// registration(action) is how the action's shortcut fared at the registration side's last
// registration (Working for an action it has not reported); only the registration side sets it.
//
// recordingAction is the action whose shortcut a recorder field is taking right now (at most one).
// The registration side fills the one onBindingsChanged slot; it is called after every setBinding
// and resetBinding, changed or not. bindingsChanged and recordingActionChanged follow real changes.
//
// Main thread only. Writes nothing to the log.
class HotkeyStore : public QObject {
    Q_OBJECT
    // The recording action's hot-key id, 0 for none.
    Q_PROPERTY(quint32 recordingActionId READ recordingActionId WRITE setRecordingActionId NOTIFY
                   recordingActionChanged)

public:
    using Bindings = std::map<std::uint32_t, HotkeyBinding>;

    // "hotkey.binding." followed by the action's id in decimal.
    [[nodiscard]] static std::string key(HotkeyAction action);

    // The program's own defaults: the domain of the bundle identifier (the edition's base
    // identifier when the bundle has none). Null when that store cannot be opened.
    [[nodiscard]] static std::shared_ptr<platform::Defaults> standardDefaults(
        const platform::Bundle& bundle = platform::Bundle::main());

    // Loads the stored shortcuts. Without defaults the store keeps its shortcuts in memory only.
    explicit HotkeyStore(std::shared_ptr<platform::Defaults> defaults, QObject* parent = nullptr);
    ~HotkeyStore() override;

    [[nodiscard]] const Bindings& bindings() const { return bindings_; }

    // The custom shortcut, else the default.
    [[nodiscard]] HotkeyBinding binding(HotkeyAction action) const;
    [[nodiscard]] bool hasCustomBinding(HotkeyAction action) const;

    // Makes binding the action's custom shortcut and stores it. When it cannot be encoded or
    // written, the defaults keep what they had and the shortcut holds until the program quits.
    void setBinding(const HotkeyBinding& binding, HotkeyAction action);
    // Drops the action's custom shortcut from memory and from the defaults.
    void resetBinding(HotkeyAction action);

    [[nodiscard]] std::optional<HotkeyAction> recordingAction() const { return recordingAction_; }
    void setRecordingAction(std::optional<HotkeyAction> action);
    [[nodiscard]] quint32 recordingActionId() const;
    // An id that names no action clears it.
    void setRecordingActionId(quint32 id);

    void setOnBindingsChanged(std::function<void()> callback);

    [[nodiscard]] HotkeyRegistration registration(HotkeyAction action) const;
    // Replaces every action's outcome; an action left out is Working.
    void setRegistrations(std::map<HotkeyAction, HotkeyRegistration> registrations);

signals:
    void bindingsChanged();
    void recordingActionChanged();
    void registrationsChanged();

private:
    void load();
    void notifyBindingsChanged() const;

    const std::shared_ptr<platform::Defaults> defaults_;
    Bindings bindings_;
    std::optional<HotkeyAction> recordingAction_;
    std::map<HotkeyAction, HotkeyRegistration> registrations_;
    std::function<void()> onBindingsChanged_;
};

}  // namespace velmora
