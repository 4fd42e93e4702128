#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>

#include "Velmora/core/hotkeys/HotkeyAction.h"

namespace velmora {

class HotkeyStore;

// The rules of the field in which the user records one action's global shortcut.
//
// The field shows the action's shortcut as keycaps. A click (toggleRecording) starts recording:
// the store's recordingAction becomes this action, which withdraws every global shortcut, and the
// field starts monitoring key presses. While it monitors, every key press is swallowed, so no
// other control and no shortcut of the program sees typing:
// - Escape, with any modifiers, ends the recording and changes nothing else;
// - a modifier key itself, or a press without Ctrl, Alt or Super (Shift alone, or none), changes
//   nothing and recording goes on;
// - a key is recorded by its position (the physical key, whatever the layout types there), or
//   where no position is known by the US key its keysym names; a key outside the key table is
//   refused with a one-line `refusal`, and recording goes on;
// - otherwise the combination becomes the action's shortcut (its display in the "Ctrl+Alt+K"
//   form, the key named by what the user's layout types there) and recording ends.
// Another click ends the recording without a change; a click on another field takes the
// recording over. The reset button (canReset: a custom shortcut, not recording) returns the
// action to its default. When the field goes away (disappear, or destruction) it stops
// monitoring and, if it still records, ends the recording.
//
// Main thread only. The store must outlive the recorder.
class HotkeyRecorder : public QObject {
    Q_OBJECT
    Q_PROPERTY(quint32 actionId READ actionId CONSTANT)
    Q_PROPERTY(bool recording READ recording NOTIFY recordingChanged)
    Q_PROPERTY(bool monitoring READ monitoring NOTIFY monitoringChanged)
    Q_PROPERTY(QStringList keys READ keys NOTIFY keysChanged)
    Q_PROPERTY(bool canReset READ canReset NOTIFY canResetChanged)
    // Why the last key pressed while recording was not taken; empty otherwise.
    Q_PROPERTY(QString refusal READ refusal NOTIFY refusalChanged)
    // What the field's row says: the refusal, else why the shortcut does nothing (hotkeyNotice).
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)

public:
    // A key press as the keyboard reports it.
    struct KeyPress {
        std::uint32_t x11Keycode = 0;  // the physical key; 0 where the platform does not tell
        std::uint32_t keysym = 0;      // the X keysym the layout gives; 0 for none
        QString text;                  // what the key types on the layout, without Ctrl or Alt
    };

    HotkeyRecorder(HotkeyStore& store, HotkeyAction action, QObject* parent = nullptr);
    ~HotkeyRecorder() override;

    // The stored modifier bits of Qt's keyboard modifiers: Ctrl to control, Alt to option, Shift
    // to shift, Meta (Super) to command; keypad and group switch are ignored.
    [[nodiscard]] static std::uint32_t carbonModifiers(Qt::KeyboardModifiers modifiers);

    [[nodiscard]] HotkeyAction action() const { return action_; }
    [[nodiscard]] quint32 actionId() const { return hotkeyId(action_); }
    // Whether the store records this field's action now.
    [[nodiscard]] bool recording() const;
    // Whether this field takes key presses now.
    [[nodiscard]] bool monitoring() const { return monitoring_; }
    // One keycap per name of the current shortcut ("Ctrl" "Alt" "L").
    [[nodiscard]] QStringList keys() const;
    [[nodiscard]] bool canReset() const;
    [[nodiscard]] QString refusal() const { return refusal_; }
    [[nodiscard]] QString notice() const { return notice_; }

    Q_INVOKABLE void toggleRecording();
    Q_INVOKABLE void reset();
    Q_INVOKABLE void disappear();

    // A key press and the held modifiers while monitoring: true when it was swallowed, which is
    // every press while monitoring; false otherwise.
    bool handleKeyPress(const KeyPress& key, Qt::KeyboardModifiers modifiers);

signals:
    void recordingChanged();
    void monitoringChanged();
    void keysChanged();
    void canResetChanged();
    void refusalChanged();
    void noticeChanged();

private:
    void onRecordingActionChanged();
    void onBindingsChanged();
    void setMonitoring(bool monitoring);
    void setRefusal(const QString& refusal);
    void updateNotice();

    HotkeyStore& store_;
    const HotkeyAction action_;
    bool wasRecording_ = false;
    bool monitoring_ = false;
    bool shown_ = true;
    QStringList keys_;
    bool canReset_ = false;
    QString refusal_;
    QString notice_;
};

}  // namespace velmora
