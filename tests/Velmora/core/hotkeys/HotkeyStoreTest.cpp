/*
 * Checks HotkeyStore, which holds each action's custom binding over a platform::Defaults store and
 * falls back on defaultBinding where none is set. Each custom binding is saved under a key ending
 * in its action id, as the binding's encoded JSON text, and these keys are read when a store is
 * built. setBinding and resetBinding update memory and the defaults; they call the change callback
 * on every call but emit bindingsChanged only on a real change. The store also holds the single
 * action being recorded. Building a second store over the same defaults models a restart of the
 * program.
 */
#include "Velmora/core/hotkeys/HotkeyStore.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/Bundle.h"
#include "platform/Defaults.h"
#include "tests/support/ChildProcess.h"

namespace velmora {
namespace {

class HotkeyStoreTest : public ::testing::Test {
protected:
    // Every test needs the opened defaults; an ASSERT failure in SetUp skips the test body.
    void SetUp() override { ASSERT_TRUE(defaults); }

    // One launch of the program: a store over its own defaults.
    std::unique_ptr<HotkeyStore> launch() { return std::make_unique<HotkeyStore>(defaults); }

    // Shared by every launch() in a test, so a new store reads what an earlier one wrote.
    std::shared_ptr<platform::Defaults> defaults = platform::Defaults::open("com.qelvarn.velmora");
    // Counts calls of the store's change callback.
    int callbacks = 0;
};

TEST_F(HotkeyStoreTest, WithNothingStoredEveryActionUsesItsDefault) {
    const auto store = launch();
    EXPECT_TRUE(store->bindings().empty());
    EXPECT_EQ(store->recordingAction(), std::nullopt);
    for (const HotkeyAction action : kHotkeyActions) {
        EXPECT_EQ(store->binding(action), defaultBinding(action));
        EXPECT_FALSE(store->hasCustomBinding(action));
    }
}

TEST_F(HotkeyStoreTest, CustomShortcutsSurviveARestartInTheirStoredForm) {
    const HotkeyBinding instant{40, 0x1800, QString::fromUtf8("⌃⌥K")};
    const HotkeyBinding bitrate{96, 0x0100, QString::fromUtf8("⌘F5")};
    {
        const auto store = launch();
        store->setBinding(instant, HotkeyAction::Instant);
        store->setBinding(bitrate, HotkeyAction::BitrateFX);
        EXPECT_EQ(store->binding(HotkeyAction::Instant), instant);
    }
    // The key suffix is the action id (1 for Instant, 7 for BitrateFX). The stored value is the
    // encoded() text kept as a JSON string, not as a JSON object.
    EXPECT_EQ(defaults->object("hotkey.binding.1"),
              nlohmann::json(R"({"keyCode":40,"carbonMods":6144,"display":"⌃⌥K"})"));
    EXPECT_EQ(defaults->object("hotkey.binding.7"),
              nlohmann::json(R"({"keyCode":96,"carbonMods":256,"display":"⌘F5"})"));

    const auto next = launch();
    // bindings() lists only custom bindings, keyed by id; Align, never set, still reads its
    // default.
    EXPECT_EQ(next->bindings(), (HotkeyStore::Bindings{{1, instant}, {7, bitrate}}));
    EXPECT_EQ(next->binding(HotkeyAction::BitrateFX), bitrate);
    EXPECT_EQ(next->binding(HotkeyAction::Align), defaultBinding(HotkeyAction::Align));
}

TEST_F(HotkeyStoreTest, UnreadableStoredValuesLeaveTheDefaultAndStayStored) {
    // Text that decode rejects, plus values of the right shape stored as a JSON object, number,
    // boolean or array instead of as text. Each is skipped on load and left in the defaults
    // untouched.
    const nlohmann::json cases[] = {
        "not json",
        R"({"keyCode":46,"carbonMods":6144})",
        R"({"keyCode":-46,"carbonMods":6144,"display":"⌃⌥K"})",
        R"({"keyCode":46,"carbonMods":4294967296,"display":"⌃⌥K"})",
        R"({"keyCode":46.5,"carbonMods":6144,"display":"⌃⌥K"})",
        // The right members, but not stored as the binding's JSON text.
        {{"keyCode", 40}, {"carbonMods", 6144}, {"display", "⌃⌥K"}},
        46,
        true,
        nlohmann::json::array({40, 6144, "⌃⌥K"}),
    };
    for (const auto& stored : cases) {
        SCOPED_TRACE(stored.dump());
        // Id 3 is Menu.
        ASSERT_TRUE(defaults->set("hotkey.binding.3", stored));
        const auto store = launch();
        EXPECT_EQ(store->binding(HotkeyAction::Menu), defaultBinding(HotkeyAction::Menu));
        EXPECT_FALSE(store->hasCustomBinding(HotkeyAction::Menu));
        EXPECT_EQ(defaults->object("hotkey.binding.3"), stored);
    }
}

TEST_F(HotkeyStoreTest, KeysOfOtherIdsAreNeverRead) {
    const std::string json = R"({"keyCode":40,"carbonMods":6144,"display":"⌃⌥K"})";
    // Only the exact keys for ids 1 to 7 are read; zero, ids past seven, a leading zero and an
    // action name are ignored.
    for (const char* key : {"hotkey.binding.0", "hotkey.binding.8", "hotkey.binding.9",
                            "hotkey.binding.01", "hotkey.binding.instant"}) {
        ASSERT_TRUE(defaults->set(key, json));
    }
    EXPECT_TRUE(launch()->bindings().empty());
}

TEST_F(HotkeyStoreTest, TheDefaultCombinationAndSharedCombinationsAreStillCustom) {
    const auto store = launch();
    // Setting the default combination still counts as custom and writes key 4.
    store->setBinding(defaultBinding(HotkeyAction::Align), HotkeyAction::Align);
    EXPECT_TRUE(store->hasCustomBinding(HotkeyAction::Align));
    EXPECT_TRUE(defaults->contains("hotkey.binding.4"));

    // Two actions on one combination: both are kept and stored; nothing is dropped.
    const HotkeyBinding shared{37, 0x1800, QString::fromUtf8("⌃⌥L")};
    store->setBinding(shared, HotkeyAction::LagFX);
    // LagFX now equals Instant's default. The store runs no conflict check, and Instant stays
    // non-custom.
    EXPECT_EQ(store->binding(HotkeyAction::LagFX), store->binding(HotkeyAction::Instant));
    EXPECT_TRUE(store->hasCustomBinding(HotkeyAction::LagFX));
    EXPECT_FALSE(store->hasCustomBinding(HotkeyAction::Instant));
    EXPECT_EQ(launch()->binding(HotkeyAction::LagFX), shared);
}

TEST_F(HotkeyStoreTest, ResetReturnsToTheDefaultAndRemovesTheKey) {
    const auto store = launch();
    store->setBinding({40, 0x1800, QString::fromUtf8("⌃⌥K")}, HotkeyAction::Record);
    store->setBinding({41, 0x1800, QString::fromUtf8("⌃⌥;")}, HotkeyAction::Menu);
    store->resetBinding(HotkeyAction::Record);

    EXPECT_EQ(store->binding(HotkeyAction::Record), defaultBinding(HotkeyAction::Record));
    EXPECT_FALSE(store->hasCustomBinding(HotkeyAction::Record));
    // Reset removes only its own key: Menu's key 3 remains, so a new launch finds one binding.
    EXPECT_FALSE(defaults->contains("hotkey.binding.2"));
    EXPECT_TRUE(defaults->contains("hotkey.binding.3"));
    EXPECT_EQ(launch()->bindings().size(), 1u);
}

TEST_F(HotkeyStoreTest, EveryChangeCallsTheCallbackAndRealChangesSignal) {
    const auto store = launch();
    store->setOnBindingsChanged([this] { ++callbacks; });
    QSignalSpy changed(store.get(), &HotkeyStore::bindingsChanged);
    const HotkeyBinding binding{40, 0x1800, QString::fromUtf8("⌃⌥K")};

    struct Step {
        const char* what;
        std::function<void()> run;
        int emitted;
    };
    // Repeating a set with an equal binding, and resetting with nothing custom, still call the
    // callback but emit nothing.
    const Step steps[] = {
        {"set", [&] { store->setBinding(binding, HotkeyAction::FreezeFX); }, 1},
        {"set the same again", [&] { store->setBinding(binding, HotkeyAction::FreezeFX); }, 0},
        {"reset", [&] { store->resetBinding(HotkeyAction::FreezeFX); }, 1},
        {"reset with nothing custom", [&] { store->resetBinding(HotkeyAction::FreezeFX); }, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const int callbacksBefore = callbacks;
        changed.clear();
        step.run();
        EXPECT_EQ(callbacks, callbacksBefore + 1);
        EXPECT_EQ(changed.count(), step.emitted);
    }
    // After the final reset, key 5 (FreezeFX's id) is gone from the defaults.
    EXPECT_FALSE(defaults->contains("hotkey.binding.5"));
}

TEST_F(HotkeyStoreTest, AFailedWriteKeepsTheShortcutInMemoryAndTheStoreAsItWas) {
    // A defaults file inside a "folder" that is a plain file cannot be written.
    const auto blocker = test::sandbox() / "blocker";
    std::ofstream(blocker) << "x";
    // blocker is a regular file, so a defaults file beneath it can never be created.
    const auto unwritable =
        std::make_shared<platform::Defaults>(blocker / "com.qelvarn.velmora.json");
    HotkeyStore store(unwritable);
    store.setOnBindingsChanged([this] { ++callbacks; });

    const HotkeyBinding binding{40, 0x1800, QString::fromUtf8("⌃⌥K")};
    store.setBinding(binding, HotkeyAction::Instant);
    EXPECT_EQ(store.binding(HotkeyAction::Instant), binding);
    // The callback still runs once even though the write fails.
    EXPECT_EQ(callbacks, 1);
    EXPECT_FALSE(unwritable->contains("hotkey.binding.1"));

    // With no defaults at all, the store still keeps bindings in memory.
    HotkeyStore inMemory(nullptr);
    inMemory.setBinding(binding, HotkeyAction::Instant);
    EXPECT_EQ(inMemory.binding(HotkeyAction::Instant), binding);
}

TEST_F(HotkeyStoreTest, RecordingActionIsOneActionOrNone) {
    const auto store = launch();
    QSignalSpy changed(store.get(), &HotkeyStore::recordingActionChanged);

    // Id 4 selects Align; setting the same action again emits nothing, so the count stays at 1.
    store->setRecordingActionId(4);
    EXPECT_EQ(store->recordingAction(), HotkeyAction::Align);
    store->setRecordingAction(HotkeyAction::Align);
    EXPECT_EQ(changed.count(), 1);

    store->setRecordingAction(HotkeyAction::Menu);
    EXPECT_EQ(store->recordingActionId(), 3u);
    // An id with no action clears the recording action, and recordingActionId reads 0 for none.
    // The three signals are for Align, Menu and none.
    store->setRecordingActionId(9);
    EXPECT_EQ(store->recordingAction(), std::nullopt);
    EXPECT_EQ(store->recordingActionId(), 0u);
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(HotkeyStoreTest, StandardDefaultsAreTheBundleIdentifiersDomain) {
    struct Case {
        nlohmann::json info;
        const char* file;
    };
    const Case cases[] = {
        {nlohmann::json::object(), "com.qelvarn.velmora.json"},
        {{{"CFBundleIdentifier", "com.qelvarn.velmora-orbisk"}}, "com.qelvarn.velmora-orbisk.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The defaults file is named after the bundle identifier plus .json; with empty info, the
        // program's own domain is used.
        const auto standard =
            HotkeyStore::standardDefaults(platform::Bundle::fromInfo(test::sandbox(), c.info));
        ASSERT_TRUE(standard);
        EXPECT_EQ(standard->file().filename(), c.file);
    }
}

}  // namespace
}  // namespace velmora
