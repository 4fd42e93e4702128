#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace velmora {
class HotkeyStore;
}

namespace velmora::ui {

// The user's global shortcuts as the settings and the shortcut recorder read them, by hot-key id
// (a HotkeyAction value, HotkeyAction.Menu in QML). An id that names no action reads as empty and
// changes nothing.
// Main thread only; the store must outlive this object.
class HotkeysModel final : public QObject {
    Q_OBJECT
    // The action whose shortcut is being recorded, 0 for none.
    Q_PROPERTY(int recordingActionId READ recordingActionId WRITE setRecordingActionId NOTIFY
                   recordingActionIdChanged)
    // Every action's id, in the actions' order.
    Q_PROPERTY(QList<int> actionIds READ actionIds CONSTANT)

public:
    explicit HotkeysModel(HotkeyStore& store, QObject* parent = nullptr);

    [[nodiscard]] int recordingActionId() const;
    void setRecordingActionId(int id);
    [[nodiscard]] static QList<int> actionIds();

    // The keycap text of the action's shortcut (its own, else the default).
    Q_INVOKABLE QString displayText(int actionId) const;
    // The keys of the action's shortcut, one name per keycap ("Ctrl", "Alt", "L"); empty for an
    // unknown id.
    Q_INVOKABLE QStringList keycapKeys(int actionId) const;
    // The keys of a fixed shortcut text, in either form ("⌃⌥A" and "Ctrl+Alt+A" give "Ctrl",
    // "Alt", "A").
    Q_INVOKABLE QStringList keycapKeysOf(const QString& display) const;
    Q_INVOKABLE bool hasCustomBinding(int actionId) const;
    Q_INVOKABLE void setBinding(int actionId, int keyCode, int modifiers, const QString& display);
    Q_INVOKABLE void resetBinding(int actionId);

    [[nodiscard]] HotkeyStore& store() const { return store_; }

signals:
    void recordingActionIdChanged();
    void bindingsChanged();

private:
    HotkeyStore& store_;
};

}  // namespace velmora::ui
