/*
 * Checks two things. First, while a HotkeyRecorder records, HotkeyKeyMonitor keeps every key from
 * the rest of the program and gives the keys to the recorder, then lets them through again once
 * the recording ends. Second, keysymOf turns Qt key events into X keysyms. The fixture's press
 * helper sends a ShortcutOverride and then a KeyPress to a counting target, so the test can see
 * what got through. It also reports whether anything accepted the shortcut check.
 */
#include "Velmora/ui/HotkeyKeyMonitor.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <QCoreApplication>
#include <QKeyEvent>

#include "Velmora/core/hotkeys/HotkeyRecorder.h"
#include "Velmora/core/hotkeys/HotkeyStore.h"

namespace velmora {
namespace {

// A control of the program that counts the key events it receives.
class KeyTarget : public QObject {
public:
    // Both the shortcut check and the press are counted, so one keystroke that gets through adds
    // two to keys.
    bool event(QEvent* e) override {
        // Returning true without calling accept() leaves the event's accepted flag as it came in.
        if (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) {
            ++keys;
            return true;
        }
        return QObject::event(e);
    }
    int keys = 0;
};

class HotkeyKeyMonitorTest : public ::testing::Test {
protected:
    // Sends a key press (its shortcut check first, as the windowing system does) to the target.
    bool press(int key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent check(QEvent::ShortcutOverride, key, modifiers);
        // A new QEvent starts out accepted, so it is ignored first; afterwards isAccepted() is
        // true only if some handler accepted it.
        check.ignore();
        QCoreApplication::sendEvent(&target, &check);
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(&target, &event);
        // KeyTarget never calls accept(), so true here means the monitor took the shortcut check.
        return check.isAccepted();
    }

    // Members are built in declaration order: the recorder needs the store and the monitor needs
    // the recorder, so this order must stay.
    HotkeyStore store{nullptr};
    HotkeyRecorder recorder{store, HotkeyAction::Menu};
    HotkeyKeyMonitor monitor{recorder};
    KeyTarget target;
};

TEST_F(HotkeyKeyMonitorTest, WhileRecordingNoOtherPartOfTheProgramSeesAKey) {
    recorder.toggleRecording();
    // Escape ends the recording and nothing else: the panel never sees it.
    EXPECT_TRUE(press(Qt::Key_Escape, Qt::NoModifier));
    // Escape ends the recording without storing anything, which is why the default binding is
    // still in place.
    EXPECT_FALSE(recorder.recording());
    EXPECT_EQ(target.keys, 0);
    EXPECT_EQ(store.binding(HotkeyAction::Menu), defaultBinding(HotkeyAction::Menu));

    recorder.toggleRecording();
    // Neither a bare modifier nor a Shift-only letter is taken as a shortcut, so the recording
    // keeps running.
    press(Qt::Key_Control, Qt::ControlModifier);
    press(Qt::Key_K, Qt::ShiftModifier);
    EXPECT_TRUE(recorder.recording());
    // Ctrl+Alt+K is the first usable combination; it ends the recording and replaces the Menu
    // binding.
    press(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(target.keys, 0);
    EXPECT_EQ(store.binding(HotkeyAction::Menu),
              (HotkeyBinding{40, 0x1800, QStringLiteral("Ctrl+Alt+K")}));

    // Recording over: keys reach the program again.
    EXPECT_FALSE(press(Qt::Key_Escape, Qt::NoModifier));
    // One Escape after the recording gives 2: its ShortcutOverride and its KeyPress.
    EXPECT_EQ(target.keys, 2);
}

// A nonzero native virtual key is returned as it is. Without one, the Qt key is mapped: a letter
// gives its upper-case keysym, Enter gives Return, PageDown gives Next. Keys with no keysym, such
// as Control or Key_unknown, give 0.
TEST(HotkeyKeyMonitor, KeysymsOfKeyEvents) {
    struct Case {
        int key;
        std::uint32_t nativeVirtualKey;
        std::uint32_t keysym;
    };
    const Case cases[] = {
        {Qt::Key_K, XK_k, XK_k},  // the platform's own keysym wins
        {Qt::Key_K, 0, XK_K},
        {Qt::Key_Semicolon, 0, XK_semicolon},
        {Qt::Key_Space, 0, XK_space},
        {Qt::Key_Exclam, 0, XK_exclam},
        {Qt::Key_F1, 0, XK_F1},
        {Qt::Key_F12, 0, XK_F12},
        {Qt::Key_Escape, 0, XK_Escape},
        {Qt::Key_Enter, 0, XK_Return},
        {Qt::Key_Backtab, 0, XK_ISO_Left_Tab},
        {Qt::Key_PageDown, 0, XK_Next},
        {Qt::Key_Left, 0, XK_Left},
        {Qt::Key_Control, 0, 0},
        {Qt::Key_unknown, 0, 0},
    };
    for (const Case& c : cases) {
        // Arguments after the modifiers: native scan code 0, the case's native virtual key, native
        // modifiers 0.
        const QKeyEvent event(QEvent::KeyPress, c.key, Qt::NoModifier, 0, c.nativeVirtualKey, 0);
        // A failing case prints its Qt key in hex.
        EXPECT_EQ(HotkeyKeyMonitor::keysymOf(event), c.keysym) << std::hex << c.key;
    }
}

}  // namespace
}  // namespace velmora
