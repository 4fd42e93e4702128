#pragma once

#include <QObject>

#include <cstdint>

#include "Velmora/core/hotkeys/HotkeyRecorder.h"

class QKeyEvent;

namespace velmora {

// The key monitor of one shortcut recorder field: while the recorder monitors, every key press
// the program receives goes to the recorder and no further, so no control and no shortcut of the
// program (not the panel's Escape either) sees it. Installed on the application only while the
// recorder monitors.
//
// Main thread only. The recorder must outlive the monitor.
class HotkeyKeyMonitor : public QObject {
    Q_OBJECT

public:
    explicit HotkeyKeyMonitor(HotkeyRecorder& recorder, QObject* parent = nullptr);
    ~HotkeyKeyMonitor() override;

    // The X keysym of a key event: the native one where the platform gives it (X11), else the
    // keysym of Qt's key; 0 for keys without one.
    [[nodiscard]] static std::uint32_t keysymOf(const QKeyEvent& event);
    // The press as the recorder takes it: the X keycode where the platform gives it, the keysym,
    // and the character the key types on the layout (Qt's key, which Ctrl and Alt leave alone);
    // no text for keys that type nothing.
    [[nodiscard]] static HotkeyRecorder::KeyPress keyPressOf(const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onMonitoringChanged();

    HotkeyRecorder& recorder_;
    bool installed_ = false;
};

}  // namespace velmora
