/*
 * Feeds key presses to a HotkeyRecorder through an application-wide event filter that is installed
 * while the recorder reports monitoring and removed when that stops. Each press becomes the
 * recorder's KeyPress: the native scan code, an X keysym (native where the event carries one, else
 * mapped from Qt's key) and the typed character. While installed, the filter swallows every key
 * press and accepts every shortcut override, so nothing else in the program reacts to keys.
 */
#include "Velmora/ui/HotkeyKeyMonitor.h"

#include <X11/keysym.h>

#include <QCoreApplication>
#include <QKeyEvent>

#include <array>
#include <utility>

namespace velmora {

namespace {

// Qt keys outside printable ASCII and the F keys that have an X keysym; Enter and Return both give
// XK_Return, and Backtab (Shift+Tab) gives XK_ISO_Left_Tab.
constexpr auto kSpecialKeys = std::to_array<std::pair<int, std::uint32_t>>({
    {Qt::Key_Escape, XK_Escape},
    {Qt::Key_Return, XK_Return},
    {Qt::Key_Enter, XK_Return},
    {Qt::Key_Tab, XK_Tab},
    {Qt::Key_Backtab, XK_ISO_Left_Tab},
    {Qt::Key_Backspace, XK_BackSpace},
    {Qt::Key_Delete, XK_Delete},
    {Qt::Key_Home, XK_Home},
    {Qt::Key_End, XK_End},
    {Qt::Key_PageUp, XK_Prior},
    {Qt::Key_PageDown, XK_Next},
    {Qt::Key_Left, XK_Left},
    {Qt::Key_Right, XK_Right},
    {Qt::Key_Up, XK_Up},
    {Qt::Key_Down, XK_Down},
});

}  // namespace

HotkeyKeyMonitor::HotkeyKeyMonitor(HotkeyRecorder& recorder, QObject* parent)
    : QObject(parent), recorder_(recorder) {
    connect(&recorder_, &HotkeyRecorder::monitoringChanged, this,
            &HotkeyKeyMonitor::onMonitoringChanged);
    onMonitoringChanged();
}

HotkeyKeyMonitor::~HotkeyKeyMonitor() {
    if (installed_ && QCoreApplication::instance()) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

std::uint32_t HotkeyKeyMonitor::keysymOf(const QKeyEvent& event) {
    if (event.nativeVirtualKey() != 0) {
        return event.nativeVirtualKey();
    }
    const int key = event.key();
    // Qt's keys for printable ASCII are the Latin-1 keysyms (letters in upper case).
    if (key >= 0x20 && key <= 0x7e) {
        return static_cast<std::uint32_t>(key);
    }
    // Qt's F keys and X's F keysyms both run consecutively, so Key_F5 gives XK_F1 + 4, which is
    // XK_F5.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) {
        return XK_F1 + static_cast<std::uint32_t>(key - Qt::Key_F1);
    }
    for (const auto& [qtKey, keysym] : kSpecialKeys) {
        if (qtKey == key) {
            return keysym;
        }
    }
    return 0;
}

HotkeyRecorder::KeyPress HotkeyKeyMonitor::keyPressOf(const QKeyEvent& event) {
    // Qt's keys below its special range are the Unicode characters the keys type (upper case).
    const auto key = static_cast<char32_t>(event.key());
    // Space, control characters and Qt's special keys from Key_Escape up type no text; Ctrl+L
    // still reports key 'L' and so gives the text "L".
    const bool types = key > U' ' && key < char32_t(Qt::Key_Escape) && QChar::isPrint(key);
    return {.x11Keycode = event.nativeScanCode(),
            .keysym = keysymOf(event),
            .text = types ? QString::fromUcs4(&key, 1) : QString()};
}

void HotkeyKeyMonitor::onMonitoringChanged() {
    QCoreApplication* app = QCoreApplication::instance();
    const bool wanted = recorder_.monitoring() && app != nullptr;
    // installed_ tracks the filter, so a repeated signal neither installs it twice nor removes one
    // that was never installed.
    if (wanted == installed_) {
        return;
    }
    installed_ = wanted;
    if (wanted) {
        app->installEventFilter(this);
    } else if (app) {
        app->removeEventFilter(this);
    }
}

bool HotkeyKeyMonitor::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Accepted: the key is not a shortcut now and comes as a key press.
            event->accept();
            return true;
        case QEvent::KeyPress: {
            // Swallowed at its first stop (the window), so it is seen once.
            const auto& key = static_cast<const QKeyEvent&>(*event);
            recorder_.handleKeyPress(keyPressOf(key), key.modifiers());
            return true;
        }
        default:
            return QObject::eventFilter(watched, event);
    }
}

}  // namespace velmora
