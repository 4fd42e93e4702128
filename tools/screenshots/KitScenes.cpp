// Scenes of the screenshot program: the component kit: chips, buttons, clip rows and the LiveFX
// chips.

#include <QPainter>

#include "tools/screenshots/Screenshots.h"

namespace velmora::test {
namespace {

// Four status chips stacked in one column: styles 0, 1 and 2, then style 2 again with pulsing on.
// The backdrop takes the column's size plus 32 on each axis, and the column is centred, so each
// side gets a 16-pixel margin.
const char* kChips = R"(
Rectangle {
    color: Colors.panelBackground
    implicitWidth: column.implicitWidth + 32
    implicitHeight: column.implicitHeight + 32
    Column {
        id: column
        anchors.centerIn: parent
        spacing: 10
        StatusChip { style: Styles.mode(0) }
        StatusChip { style: Styles.mode(1) }
        StatusChip { style: Styles.mode(2) }
        StatusChip { style: Styles.mode(2); pulsing: true }
    }
}
)";

// The kit scene has a fixed width of 400. The outer column fills that width. The header spans all
// of it, while the inner column keeps 16 pixels on each side, leaving the rows, hint, accent bar
// and buttons 368 wide. The 1-pixel rectangle between the two settings rows is a divider drawn at
// 70% of the border colour. The keycap on the accent bar gets its keys from HotkeysModel, so it
// shows what that model makes of the shortcut string, in the OnAccent tone.
const char* kKit = R"(
Rectangle {
    color: Colors.panelBackground
    implicitWidth: 400
    implicitHeight: column.implicitHeight + 16
    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        spacing: 12
        NavHeader { Layout.fillWidth: true; title: "Settings" }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            spacing: 12
            SectionLabel { text: "Live effects" }
            SectionLabel { text: "Shortcuts"; icon: "timer" }
            Hint {
                Layout.fillWidth: true
                text: "A small explanatory text that wraps to the width it is given, over two lines or more."
            }
            SettingsSection {
                Layout.fillWidth: true
                title: "General"
                icon: "repeat"
                SettingsRow {
                    Layout.fillWidth: true
                    title: "Mirror preview"
                    Keycap { keys: ["Ctrl", "Alt", "L"] }
                }
                Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Colors.alpha(Colors.border, 0.7) }
                SettingsRow {
                    Layout.fillWidth: true
                    title: "Go live"
                    subtitle: "Switches back to your camera when the loop ends"
                    Keycap { keys: ["Space"] }
                }
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 40
                radius: 8
                color: Colors.coral
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    Text { text: "On accent"; color: "white"; font.pixelSize: 13; anchors.verticalCenter: parent.verticalCenter }
                    Keycap { keys: HotkeysModel.keycapKeysOf("\u2303\u2325R"); tone: Keycap.Tone.OnAccent }
                }
            }
            PrimaryButton { text: "Go live"; prominent: true }
            PrimaryButton { text: "Record a clip"; prominent: false }
            SecondaryButton { text: "Cancel"; tint: Colors.textSecondary; textTint: Colors.textPrimary }
            DestructiveButton { text: "Remove" }
        }
    }
}
)";

// Clip rows in each state; `thumb` is a picture file's URL.
const char* kClipRows = R"(
Rectangle {
    color: Colors.panelBackground
    implicitWidth: 400
    implicitHeight: column.implicitHeight + 16
    Column {
        id: column
        x: 8
        y: 8
        width: 384
        spacing: 4
        ClipRow { width: parent.width; displayName: "Desk take"; durationText: "0:06"
                  pixelSize: Qt.size(1280, 720); loopStyleName: "pingpong"; thumbnailSource: thumb
                  canPin: true; canRename: true; canDelete: true; canRestyle: true }
        ClipRow { width: parent.width; displayName: "Nodding along"; durationText: "0:04"
                  pixelSize: Qt.size(1280, 720); loopStyleName: "smooth"; thumbnailSource: thumb
                  isNew: true; isActive: true; isPinned: true
                  canPin: true; canRename: true; canDelete: true; canRestyle: true }
        ClipRow { width: parent.width; displayName: "Imported clip"; durationText: "0:09"
                  pixelSize: Qt.size(1920, 1080); loopStyleName: "freeze"; thumbnailSource: thumb
                  isProcessing: true; processingLabel: "Smoothing the loop…"
                  canPin: true; canRename: true; canDelete: true; canRestyle: true }
        ClipRow { id: renaming; width: parent.width; displayName: "Dec 14, 2026 at 18:01"
                  durationText: "0:05"; pixelSize: Qt.size(1280, 720); thumbnailSource: thumb
                  canPin: true; canRename: true; canDelete: true
                  Component.onCompleted: renaming.startRename() }
        ClipRow { width: parent.width; displayName: "<b>x</b><img src=\"http://127.0.0.1:1/x\">"
                  durationText: "0:03"; pixelSize: Qt.size(640, 480); thumbnailSource: thumb }
    }
}
)";

// The LiveFX chip row with an effect on, and with a camera engine too old for effects.
const char* kFxChips = R"(
Rectangle {
    color: Colors.panelBackground
    implicitWidth: 340
    implicitHeight: column.implicitHeight + 24
    Column {
        id: column
        x: 12
        y: 12
        width: 316
        spacing: 16
        LiveFXChipRow {
            width: parent.width
            fx: QtObject {
                property int effect: 2
                property bool supported: true
                function setEffect(chosen) { effect = chosen }
            }
        }
        LiveFXChipRow {
            width: parent.width
            fx: QtObject {
                property int effect: 1
                property bool supported: false
                function setEffect(chosen) {}
            }
        }
    }
}
)";

// Each entry of kAppearances pairs an appearance with a file-name suffix, so every scene is saved
// once per appearance.
TEST_F(Screenshots, ChipsAndKit) {
    for (const auto& [appearance, suffix] : kAppearances) {
        // The appearance is set before the scene loads, so the new items are built under the
        // current palette.
        palette()->setAppearance(appearance);
        // Each scene is loaded again for every appearance rather than reused.
        shoot(load(QString::fromUtf8(kChips)), QStringLiteral("chips") + QLatin1String(suffix));
        shoot(load(QString::fromUtf8(kKit)), QStringLiteral("kit") + QLatin1String(suffix));
    }
}

TEST_F(Screenshots, ClipRowsAndLiveFXChips) {
    // The clip-row scene binds thumbnailSource to `thumb`, so this context property must exist
    // before the first load for the rows to resolve it.
    engine->rootContext()->setContextProperty(QStringLiteral("thumb"), thumbnailFile());
    for (const auto& [appearance, suffix] : kAppearances) {
        palette()->setAppearance(appearance);
        shoot(load(QString::fromUtf8(kClipRows)),
              QStringLiteral("clip-rows") + QLatin1String(suffix));
        shoot(load(QString::fromUtf8(kFxChips)),
              QStringLiteral("livefx-chips") + QLatin1String(suffix));
    }
}

// The kit's buttons at rest, under the pointer and held down, stacked in one picture a state.
TEST_F(Screenshots, KitButtonStates) {
    // This scene is loaded once and reused for every appearance and state. Only the palette
    // changes between shots.
    QQuickItem* kit = load(QStringLiteral(R"(
Rectangle {
    color: Colors.panelBackground
    implicitWidth: 400
    implicitHeight: column.implicitHeight + 32
    ColumnLayout {
        id: column
        x: 16
        y: 16
        width: 368
        spacing: 12
        PrimaryButton { objectName: "kitButton"; Layout.fillWidth: true; text: "Go live"; prominent: true }
        PrimaryButton { objectName: "kitButton"; Layout.fillWidth: true; text: "Record a clip"; prominent: false }
        SecondaryButton { objectName: "kitButton"; Layout.fillWidth: true; text: "Cancel"
                          tint: Colors.textSecondary; textTint: Colors.textPrimary }
        DestructiveButton { objectName: "kitButton"; Layout.fillWidth: true; text: "Remove" }
    }
})"));
    ASSERT_NE(kit, nullptr);
    // All four buttons carry the same objectName, which lets them be found together here.
    const QList<QQuickItem*> buttons = itemsNamed(kit, QStringLiteral("kitButton"));
    // Confirms every button was found, so each stacked picture holds all four.
    ASSERT_EQ(buttons.size(), 4);
    for (const auto& [appearance, suffix] : kAppearances) {
        palette()->setAppearance(appearance);
        // The whole kit at rest, before any button is hovered or held.
        shoot(kit, QStringLiteral("kit-buttons") + QLatin1String(suffix));
        // false gives the "hovered" picture, with the pointer over each button in turn. true also
        // presses the left button at its centre, giving the "pressed" picture.
        for (const bool held : {false, true}) {
            // Each button in the state, cut from the window and stacked.
            QImage stack(window_->size(), QImage::Format_ARGB32_Premultiplied);
            // The stack is the window's size and filled with the panel colour. Each button's cut
            // lands where it sits in the window, and everything between the cuts shows plain
            // panel.
            stack.fill(palette()->panelBackground());
            QPainter painter(&stack);
            for (QQuickItem* button : buttons) {
                // Only one button is handled at a time. It is hovered, optionally pressed,
                // grabbed, then released and un-hovered before the next one.
                hover(button);
                // The centre in scene coordinates is also the window point, which is where the
                // press is sent.
                const QPoint centre =
                    button->mapToScene(QPointF(button->width() / 2, button->height() / 2))
                        .toPoint();
                if (held) {
                    QTest::mousePress(window_.get(), Qt::LeftButton, Qt::NoModifier, centre);
                }
                // Runs the hover or press transition to its end, so the grab shows the settled
                // state rather than a frame partway through.
                finishAnimations();
                // The button's bounds in scene coordinates, rounded outward to whole pixels and
                // grown by 6 on every side. For example, a button at (16,16) sized 368×40 gives a
                // 380×52 cut at (10,10).
                const QRect area = button->mapRectToScene(button->boundingRect())
                                       .toAlignedRect()
                                       .adjusted(-6, -6, 6, 6);
                // A fresh window grab is taken for each button. The cut is pasted at its own
                // top-left corner, so the buttons keep their places in the stack.
                painter.drawImage(area.topLeft(), grabWithAlpha(window_.get()).copy(area));
                if (held) {
                    // The release is sent at (2,2), not at the centre, so the press ends before
                    // the next button is handled.
                    QTest::mouseRelease(window_.get(), Qt::LeftButton, Qt::NoModifier,
                                        QPoint(2, 2));
                }
                // Moves the pointer to the same corner, taking the hover off this button before
                // the next one is shown.
                QTest::mouseMove(window_.get(), QPoint(2, 2));
                settle();
            }
            // The painter must stop drawing on the image before the stack is handed on to be
            // saved.
            painter.end();
            // Files are named kit-buttons-hovered or kit-buttons-pressed, followed by the
            // appearance suffix.
            save(onDesktop(stack),
                 QStringLiteral("kit-buttons-%1%2")
                     .arg(QLatin1String(held ? "pressed" : "hovered"), QLatin1String(suffix)));
        }
    }
}

}  // namespace
}  // namespace velmora::test
