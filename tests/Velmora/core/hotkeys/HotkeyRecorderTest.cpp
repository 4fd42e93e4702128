/*
 * Drives HotkeyRecorder, the per-action field that records a new shortcut, against a HotkeyStore
 * kept in memory. toggleRecording starts recording and sets the store's recordingAction to the
 * field's action. While recording, handleKeyPress takes each press with its Qt modifiers; the
 * first usable combination is written to the store, and then recording and monitoring end. Presses
 * that cannot be stored leave recording on, sometimes with a refusal line, and Escape cancels.
 * Because the store holds the single recording action shared by all fields, starting one field
 * ends any other, and a field that disappears or is destroyed releases its recording.
 */
#include "Velmora/core/hotkeys/HotkeyRecorder.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <QSignalSpy>

#include <memory>
#include <optional>

#include "Velmora/core/hotkeys/HotkeyStore.h"

namespace velmora {
namespace {

// Ctrl plus Alt, the modifier pair used by every default shortcut.
constexpr auto kCtrlAlt = Qt::ControlModifier | Qt::AltModifier;

// A press of which only the keysym is known.
HotkeyRecorder::KeyPress keysym(std::uint32_t keysym) {
    // X keycode zero and empty characters mean unknown, so the recorder works from the keysym
    // alone.
    return {0, keysym, {}};
}

class HotkeyRecorderTest : public ::testing::Test {
protected:
    // A null defaults pointer gives a store that keeps bindings only in memory.
    HotkeyStore store{nullptr};
    // Declared after store, so it is constructed after and destroyed before the store it refers
    // to.
    HotkeyRecorder instant{store, HotkeyAction::Instant};
};

TEST_F(HotkeyRecorderTest, TheNextCombinationWithCtrlAltOrSuperIsTaken) {
    struct Case {
        const char* what;
        std::uint32_t keysym;
        Qt::KeyboardModifiers modifiers;
        std::optional<HotkeyBinding> stored;  // none: nothing stored, recording goes on
        QStringList keys;
    };
    // A combination needs Ctrl, Alt or Super; Shift can only be added to one of them. The key is
    // stored at its unshifted position, so XK_K and XK_exclam land on the K and 1 keys with the
    // Shift bit added: Alt+Shift gives 0x0800 | 0x0200 = 0x0A00.
    const Case cases[] = {
        {"Ctrl+Alt+K",
         XK_k,
         kCtrlAlt,
         HotkeyBinding{40, 0x1800, "Ctrl+Alt+K"},
         {"Ctrl", "Alt", "K"}},
        {"Super+F5",
         XK_F5,
         Qt::MetaModifier,
         HotkeyBinding{96, 0x0100, "Super+F5"},
         {"Super", "F5"}},
        {"Ctrl+Space",
         XK_space,
         Qt::ControlModifier,
         HotkeyBinding{49, 0x1000, "Ctrl+Space"},
         {"Ctrl", "Space"}},
        {"Shift held: the key where it sits",
         XK_K,
         Qt::ControlModifier | Qt::ShiftModifier,
         HotkeyBinding{40, 0x1200, "Ctrl+Shift+K"},
         {"Ctrl", "Shift", "K"}},
        {"a shifted symbol",
         XK_exclam,
         Qt::AltModifier | Qt::ShiftModifier,
         HotkeyBinding{18, 0x0A00, "Alt+Shift+1"},
         {"Alt", "Shift", "1"}},
        {"all four",
         XK_Return,
         kCtrlAlt | Qt::ShiftModifier | Qt::MetaModifier,
         HotkeyBinding{36, 0x1B00, "Ctrl+Alt+Shift+Super+⏎"},
         {"Ctrl", "Alt", "Shift", "Super", "⏎"}},
        {"Shift alone", XK_k, Qt::ShiftModifier, std::nullopt, {}},
        {"no modifier", XK_k, Qt::NoModifier, std::nullopt, {}},
        {"a keypad modifier only", XK_k, Qt::KeypadModifier, std::nullopt, {}},
        {"a key outside the table", XK_F13, Qt::ControlModifier, std::nullopt, {}},
        {"a key of another alphabet", XK_Cyrillic_a, kCtrlAlt, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts from the default binding, so the hasCustomBinding check in the else
        // branch sees only this row's effect.
        store.resetBinding(HotkeyAction::Instant);
        instant.toggleRecording();
        ASSERT_TRUE(instant.recording());
        ASSERT_TRUE(instant.monitoring());
        // Every press is swallowed while recording, whether it is stored or not.
        EXPECT_TRUE(instant.handleKeyPress(keysym(c.keysym), c.modifiers));
        if (c.stored) {
            EXPECT_EQ(store.binding(HotkeyAction::Instant), *c.stored);
            EXPECT_FALSE(instant.recording());
            EXPECT_FALSE(instant.monitoring());
            EXPECT_EQ(store.recordingAction(), std::nullopt);
            EXPECT_EQ(instant.keys(), c.keys);
            EXPECT_TRUE(instant.canReset());
        } else {
            EXPECT_FALSE(store.hasCustomBinding(HotkeyAction::Instant));
            EXPECT_TRUE(instant.recording());
            // Stops the still-running recording so the next row's toggle starts a fresh one
            // instead of cancelling.
            instant.toggleRecording();
        }
    }
}

// Keys as three layouts report them (X keycode, keysym, the character typed), with Ctrl+Alt: each
// is stored at its physical key and named by what the layout types there; a key the table cannot
// store is refused in one line, and recording goes on.
TEST_F(HotkeyRecorderTest, KeysOfAnyLayoutAreRecordedWhereTheySitOrRefusedVisibly) {
    struct Case {
        const char* what;
        HotkeyRecorder::KeyPress key;
        std::optional<HotkeyBinding> stored;
        QString refusal;  // empty: none
    };
    // When a row gives an X keycode, that keycode decides the stored position, and the typed
    // characters give the name. A German Z at the US Y position is therefore stored as key 16 but
    // shown as Z. Keys without a table entry are refused with a line quoting their characters, or
    // with a general line when they type nothing. Lone modifier presses are ignored without a
    // line.
    const Case cases[] = {
        {"US A", {38, XK_a, "A"}, HotkeyBinding{0, 0x1800, "Ctrl+Alt+A"}, {}},
        {"US semicolon", {47, XK_semicolon, ";"}, HotkeyBinding{41, 0x1800, "Ctrl+Alt+;"}, {}},
        {"US F5", {71, XK_F5, ""}, HotkeyBinding{96, 0x1800, "Ctrl+Alt+F5"}, {}},
        {"German Z, where US has Y", {29, XK_z, "Z"}, HotkeyBinding{16, 0x1800, "Ctrl+Alt+Z"}, {}},
        {"German Y, where US has Z", {52, XK_y, "Y"}, HotkeyBinding{6, 0x1800, "Ctrl+Alt+Y"}, {}},
        {"German Ö, where US has ;",
         {47, XK_odiaeresis, "Ö"},
         HotkeyBinding{41, 0x1800, "Ctrl+Alt+Ö"},
         {}},
        {"German <, a key the US keyboard lacks",
         {94, XK_less, "<"},
         std::nullopt,
         "\"<\" can't be part of a shortcut. Try another key."},
        {"French A, where US has Q", {24, XK_a, "A"}, HotkeyBinding{12, 0x1800, "Ctrl+Alt+A"}, {}},
        {"French &, where US has 1",
         {10, XK_ampersand, "&"},
         HotkeyBinding{18, 0x1800, "Ctrl+Alt+&"},
         {}},
        {"French É, where US has 2",
         {11, XK_eacute, "É"},
         HotkeyBinding{19, 0x1800, "Ctrl+Alt+É"},
         {}},
        {"the keypad's 1",
         {87, XK_KP_1, "1"},
         std::nullopt,
         "\"1\" can't be part of a shortcut. Try another key."},
        {"a key that types nothing",
         {191, XK_F13, ""},
         std::nullopt,
         "This key can't be part of a shortcut. Try another."},
        {"no keycode given: the US key of the keysym",
         {0, XK_k, ""},
         HotkeyBinding{40, 0x1800, "Ctrl+Alt+K"},
         {}},
        {"no keycode and a keysym outside the table",
         {0, XK_odiaeresis, "Ö"},
         std::nullopt,
         "\"Ö\" can't be part of a shortcut. Try another key."},
        {"a modifier key pressed while Ctrl is held",
         {108, XK_ISO_Level3_Shift, ""},
         std::nullopt,
         {}},
        {"Alt pressed while Ctrl is held", {64, XK_Alt_L, ""}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store.resetBinding(HotkeyAction::Instant);
        instant.toggleRecording();
        ASSERT_TRUE(instant.recording());
        EXPECT_TRUE(instant.handleKeyPress(c.key, kCtrlAlt));
        // The refusal is empty for every stored key and for ignored modifier presses.
        EXPECT_EQ(instant.refusal(), c.refusal);
        if (c.stored) {
            EXPECT_EQ(store.binding(HotkeyAction::Instant), *c.stored);
            EXPECT_FALSE(instant.recording());
        } else {
            EXPECT_FALSE(store.hasCustomBinding(HotkeyAction::Instant));
            EXPECT_TRUE(instant.recording()) << "recording goes on";
            instant.toggleRecording();
            EXPECT_EQ(instant.refusal(), QString()) << "the line goes with the recording";
        }
    }
}

TEST_F(HotkeyRecorderTest, EscapeEndsTheRecordingOnlyWhateverModifiersAreHeld) {
    // Runs twice, with no modifiers and with Ctrl+Alt held, since Escape must cancel in both
    // cases.
    for (const auto modifiers : {Qt::KeyboardModifiers(), kCtrlAlt}) {
        instant.toggleRecording();
        // Shift alone does not qualify, so this press is swallowed and recording continues.
        EXPECT_TRUE(instant.handleKeyPress(keysym(XK_k), Qt::ShiftModifier));
        EXPECT_TRUE(instant.recording());
        // Swallowed: nothing else of the program sees this Escape.
        EXPECT_TRUE(instant.handleKeyPress(keysym(XK_Escape), modifiers));
        EXPECT_FALSE(instant.recording());
        EXPECT_FALSE(instant.monitoring());
        EXPECT_EQ(store.binding(HotkeyAction::Instant), defaultBinding(HotkeyAction::Instant));
        EXPECT_FALSE(store.hasCustomBinding(HotkeyAction::Instant));
        // With nothing custom stored, keys() shows the default binding's keycaps.
        EXPECT_EQ(instant.keys(), (QStringList{"Ctrl", "Alt", "L"}));
    }
    // Not recording: presses are not this field's business.
    EXPECT_FALSE(instant.handleKeyPress(keysym(XK_Escape), {}));
    // Even a valid Ctrl+Alt combination stores nothing when the field is not recording.
    EXPECT_FALSE(instant.handleKeyPress(keysym(XK_k), kCtrlAlt));
    EXPECT_FALSE(store.hasCustomBinding(HotkeyAction::Instant));
}

TEST_F(HotkeyRecorderTest, ASecondClickCancelsAndAnotherFieldTakesTheRecordingOver) {
    instant.toggleRecording();
    // A second toggle on the same field cancels rather than restarting.
    instant.toggleRecording();
    EXPECT_FALSE(instant.recording());
    EXPECT_EQ(store.recordingAction(), std::nullopt);

    HotkeyRecorder align(store, HotkeyAction::Align);
    HotkeyRecorder lag(store, HotkeyAction::LagFX);
    align.toggleRecording();
    // The spy is created after align starts, so it counts only the handover to lag.
    QSignalSpy changes(&store, &HotkeyStore::recordingActionChanged);
    lag.toggleRecording();
    EXPECT_EQ(changes.count(), 1);  // straight from one action to the other, never none
    EXPECT_FALSE(align.recording());
    EXPECT_FALSE(align.monitoring());
    EXPECT_TRUE(lag.recording());
    EXPECT_TRUE(lag.monitoring());
    // align, no longer recording, lets the press pass; only lag stores it.
    EXPECT_FALSE(align.handleKeyPress(keysym(XK_k), kCtrlAlt));
    EXPECT_TRUE(lag.handleKeyPress(keysym(XK_k), kCtrlAlt));
    EXPECT_EQ(store.binding(HotkeyAction::LagFX).display, QStringLiteral("Ctrl+Alt+K"));
    EXPECT_FALSE(store.hasCustomBinding(HotkeyAction::Align));
}

TEST_F(HotkeyRecorderTest, TheResetButtonIsOfferedForACustomShortcutWhenNotRecording) {
    QSignalSpy resettable(&instant, &HotkeyRecorder::canResetChanged);
    EXPECT_FALSE(instant.canReset());
    store.setBinding({40, 0x1800, "Ctrl+Alt+K"}, HotkeyAction::Instant);
    EXPECT_TRUE(instant.canReset());
    instant.toggleRecording();
    EXPECT_FALSE(instant.canReset());
    instant.toggleRecording();
    EXPECT_TRUE(instant.canReset());
    instant.reset();
    EXPECT_FALSE(instant.canReset());
    EXPECT_EQ(store.binding(HotkeyAction::Instant), defaultBinding(HotkeyAction::Instant));
    EXPECT_EQ(instant.keys(), (QStringList{"Ctrl", "Alt", "L"}));
    // Four changes: false to true on setBinding, true to false when recording starts, back to true
    // on cancel, and false again on reset.
    EXPECT_EQ(resettable.count(), 4);
}

TEST_F(HotkeyRecorderTest, AFieldThatGoesAwayGivesUpItsRecording) {
    instant.toggleRecording();
    // disappear releases the store's recording action because it belongs to this field.
    instant.disappear();
    EXPECT_EQ(store.recordingAction(), std::nullopt);
    EXPECT_FALSE(instant.monitoring());
    // Gone: it never monitors again, even when its action is recorded elsewhere.
    store.setRecordingAction(HotkeyAction::Instant);
    EXPECT_FALSE(instant.monitoring());
    store.setRecordingAction(std::nullopt);

    {
        // Destroying a recording field releases the store's recording action, just as disappear
        // does.
        auto align = std::make_unique<HotkeyRecorder>(store, HotkeyAction::Align);
        align->toggleRecording();
    }
    EXPECT_EQ(store.recordingAction(), std::nullopt);

    // A field that goes away while another one records leaves that recording alone.
    HotkeyRecorder lag(store, HotkeyAction::LagFX);
    lag.toggleRecording();
    { HotkeyRecorder menu(store, HotkeyAction::Menu); }
    EXPECT_EQ(store.recordingAction(), HotkeyAction::LagFX);
}

TEST(HotkeyRecorderModifiers, QtModifiersMapToStoredBits) {
    struct Case {
        Qt::KeyboardModifiers modifiers;
        std::uint32_t bits;
    };
    // Keypad and group-switch modifiers have no stored bit, so they are dropped and give 0.
    const Case cases[] = {
        {Qt::ControlModifier, 0x1000},
        {Qt::AltModifier, 0x0800},
        {Qt::ShiftModifier, 0x0200},
        {Qt::MetaModifier, 0x0100},
        {Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier, 0x1B00},
        {Qt::KeypadModifier | Qt::GroupSwitchModifier, 0},
        {Qt::NoModifier, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HotkeyRecorder::carbonModifiers(c.modifiers), c.bits);
    }
}

}  // namespace
}  // namespace velmora
