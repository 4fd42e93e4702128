#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

namespace velmora {
class HotkeyKeyMonitor;
class HotkeyRecorder;
}  // namespace velmora

namespace velmora::ui {

class HotkeysModel;

// One shortcut recorder field's model, made by the field itself (QML type "HotkeyRecorderModel" of
// "Velmora.Model"): given the shortcuts (the singleton HotkeysModel) and an action's id, it holds
// the field's recorder and the key monitor that hands it every key press while it records. Until
// both are given, or for an id that names no action, it shows nothing and does nothing. Changing
// either starts over with a new recorder (the old one gives up its recording).
//
// Main thread only; the shortcuts must outlive this object.
class HotkeyRecorderModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* hotkeys READ hotkeys WRITE setHotkeys NOTIFY hotkeysChanged)
    Q_PROPERTY(int actionId READ actionId WRITE setActionId NOTIFY actionIdChanged)
    Q_PROPERTY(bool recording READ recording NOTIFY recordingChanged)
    // One keycap per name of the current shortcut ("Ctrl" "Alt" "L").
    Q_PROPERTY(QStringList keys READ keys NOTIFY keysChanged)
    Q_PROPERTY(bool canReset READ canReset NOTIFY canResetChanged)
    // Why the last key pressed while recording was not taken, in one line; empty otherwise.
    Q_PROPERTY(QString refusal READ refusal NOTIFY refusalChanged)
    // What the field's row says under its title (HotkeyRecorder::notice); empty for nothing.
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)

public:
    explicit HotkeyRecorderModel(QObject* parent = nullptr);
    ~HotkeyRecorderModel() override;

    [[nodiscard]] QObject* hotkeys() const;
    void setHotkeys(QObject* hotkeys);
    [[nodiscard]] int actionId() const { return actionId_; }
    void setActionId(int id);

    [[nodiscard]] bool recording() const;
    [[nodiscard]] QStringList keys() const;
    [[nodiscard]] bool canReset() const;
    [[nodiscard]] QString refusal() const;
    [[nodiscard]] QString notice() const;

    Q_INVOKABLE void toggleRecording();
    Q_INVOKABLE void reset();
    // The field goes away: it stops taking keys and ends its recording.
    Q_INVOKABLE void disappear();

signals:
    void hotkeysChanged();
    void actionIdChanged();
    void recordingChanged();
    void keysChanged();
    void canResetChanged();
    void refusalChanged();
    void noticeChanged();

private:
    void rebuild();

    QPointer<HotkeysModel> hotkeys_;
    int actionId_ = 0;
    // The monitor goes first: it holds the recorder.
    std::unique_ptr<HotkeyRecorder> recorder_;
    std::unique_ptr<HotkeyKeyMonitor> monitor_;
};

}  // namespace velmora::ui
