// Recording a shortcut on a real X server: a window of ours has the focus, keys typed with
// xdotool.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <filesystem>
#include <fstream>

#include "Velmora/core/hotkeys/HotkeyRecorder.h"
#include "Velmora/core/hotkeys/HotkeyStore.h"
#include "Velmora/ui/HotkeyKeyMonitor.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestFacilities.h"
#include "tests/support/XvfbSession.h"

namespace velmora {
namespace {

std::filesystem::path readyFile() {
    return test::sandbox() / "recorder-ready";
}

// The program's side: a focused window, the instant action's field recording. Ends 0 when the
// recording ended with a stored shortcut.
VELMORA_CHILD(recordOnX11) {
    setenv("DISPLAY", args.at(0).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    char name[] = "velmora-recorder";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    HotkeyStore store(HotkeyStore::standardDefaults());
    HotkeyRecorder recorder(store, HotkeyAction::Instant);
    HotkeyKeyMonitor monitor(recorder);
    recorder.toggleRecording();

    QWindow window;
    window.resize(200, 100);
    window.show();
    window.requestActivate();
    QObject::connect(&window, &QWindow::activeChanged, [&] {
        if (window.isActive()) {
            std::ofstream(readyFile()) << "ready";
        }
    });
    QObject::connect(&recorder, &HotkeyRecorder::recordingChanged, &app, &QCoreApplication::quit);
    QTimer::singleShot(15000, &app, [&] { app.exit(2); });
    const int rc = app.exec();
    return rc != 0 ? rc : (store.hasCustomBinding(HotkeyAction::Instant) ? 0 : 1);
}

TEST(HotkeyRecorderX11, TypingACombinationIntoTheFieldStoresIt) {
    test::XvfbSession xvfb;
    if (xvfb.display().empty() || !test::onPath("xdotool")) {
        if (test::inCi()) {
            FAIL() << "Xvfb or xdotool is missing";
        }
        GTEST_SKIP() << "Xvfb or xdotool is missing";
    }
    test::Child program("recordOnX11", {xvfb.display()});
    ASSERT_TRUE(test::waitFor([] { return std::filesystem::exists(readyFile()); }))
        << "the window never got the focus";
    // Shift alone is not taken; the combination is.
    ASSERT_EQ(xvfb.xdotool({"key", "shift+k", "key", "ctrl+alt+k"}), 0);
    EXPECT_EQ(program.wait(), 0);

    HotkeyStore stored(HotkeyStore::standardDefaults());
    EXPECT_EQ(stored.binding(HotkeyAction::Instant),
              (HotkeyBinding{40, 0x1800, QStringLiteral("Ctrl+Alt+K")}));
}

}  // namespace
}  // namespace velmora
