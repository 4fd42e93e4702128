/*
 * Tests HotkeyManager against FakeGlobalHotKeys. From the store, the manager registers one
 * combination per action, in action order. Presses go to a callback through the Qt event loop.
 * Every store change registers all seven again. While a shortcut is being recorded, everything is
 * withdrawn. A refused registration is logged and leaves an empty slot. The fake is owned by the
 * manager, while the fixture keeps a raw pointer to read the attempts and active combinations and
 * to inject presses. Because presses arrive later, from the event loop, tests pump it through
 * pressesArrive or settle before they check.
 */
#include "Velmora/app/HotkeyManager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>
#include <vector>

#include "Velmora/core/hotkeys/HotkeyStore.h"
#include "tests/Velmora/app/FakeGlobalHotKeys.h"
#include "tests/support/ChildProcess.h"

namespace velmora {
namespace {

using Combo = test::FakeGlobalHotKeys::Combo;

// This is the modifier mask every default combination is registered with.
constexpr std::uint16_t kCtrlAlt = 0x04 | 0x08;
// The X keycodes of the keys (evdev code + 8).
constexpr std::uint32_t kKeyA = 38;
constexpr std::uint32_t kKeyB = 56;
constexpr std::uint32_t kKeyF = 41;
constexpr std::uint32_t kKeyG = 42;
constexpr std::uint32_t kKeyK = 45;
constexpr std::uint32_t kKeyL = 46;
constexpr std::uint32_t kKeyM = 58;
constexpr std::uint32_t kKeyR = 27;

// The seven defaults in registration order: L, A, R, M, F, G, B with Ctrl+Alt.
const std::vector<Combo> kDefaults{
    {kKeyL, kCtrlAlt, 1}, {kKeyA, kCtrlAlt, 4}, {kKeyR, kCtrlAlt, 2}, {kKeyM, kCtrlAlt, 3},
    {kKeyF, kCtrlAlt, 5}, {kKeyG, kCtrlAlt, 6}, {kKeyB, kCtrlAlt, 7},
};

class HotkeyManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto fake = std::make_unique<test::FakeGlobalHotKeys>();
        // The raw pointer has to be taken before the unique_ptr is moved into the manager, which
        // leaves fake empty.
        keys = fake.get();
        // The callback records each id it is given; nothing is registered until a test calls
        // start().
        manager = std::make_unique<HotkeyManager>(
            store, std::move(fake), [this](std::uint32_t id) { pressed.push_back(id); });
    }

    // Runs the event loop until `count` presses have arrived, then once more for strays.
    bool pressesArrive(std::size_t count) {
        // waitFor gives up after its timeout, and the result says whether count presses came in
        // time.
        const bool arrived = test::waitFor([&] {
            QCoreApplication::processEvents();
            return pressed.size() >= count;
        });
        // This one extra round lets a duplicate delivery show up, so that exact comparisons catch
        // it.
        QCoreApplication::processEvents();
        return arrived;
    }

    // Runs the event loop until idle; a press sent while nothing fires must not arrive.
    void settle() {
        // A fixed five rounds gives any queued press the chance to arrive, so its absence means
        // something.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
    }

    HotkeyStore store{nullptr};
    test::FakeGlobalHotKeys* keys = nullptr;
    std::unique_ptr<HotkeyManager> manager;
    std::vector<std::uint32_t> pressed;
};

TEST_F(HotkeyManagerTest, StartRegistersTheSevenInActionOrder) {
    EXPECT_TRUE(keys->attempts.empty());
    manager->start();
    EXPECT_EQ(keys->attempts, kDefaults);
    EXPECT_EQ(keys->activeCombos(), kDefaults);
    // There is one slot per action, in action order.
    ASSERT_EQ(manager->hotKeyRefs().size(), 7u);
    for (const auto& ref : manager->hotKeyRefs()) {
        EXPECT_TRUE(ref.has_value());
    }
    // A second start() registers nothing new: there are still seven attempts.
    manager->start();
    EXPECT_EQ(keys->attempts.size(), 7u);
}

TEST_F(HotkeyManagerTest, APressReachesTheHandlerOnceFromTheEventLoop) {
    manager->start();
    keys->press(kKeyL, kCtrlAlt);
    keys->press(kKeyM, kCtrlAlt);
    keys->press(kKeyL, kCtrlAlt);
    ASSERT_TRUE(pressesArrive(3));
    // Presses come in the order they were sent, and a repeated combination comes again each time.
    EXPECT_EQ(pressed, (std::vector<std::uint32_t>{1, 3, 1}));
    // An unbound combination reaches nobody.
    keys->press(kKeyL, 0x04);
    settle();
    EXPECT_EQ(pressed.size(), 3u);
}

TEST_F(HotkeyManagerTest, RefusedRegistrationsAreLoggedWithTheActionAndLeaveAHole) {
    // The fake refuses Ctrl+Alt+A, which belongs to Align at slot 1. LagFX at slot 5 gets key code
    // 10, which the manager rejects itself.
    keys->taken.insert({kKeyA, kCtrlAlt});
    store.setBinding({10, 0x1000, QStringLiteral("Ctrl+Key 10")}, HotkeyAction::LagFX);
    testing::internal::CaptureStderr();
    manager->start();
    const std::string log = testing::internal::GetCapturedStderr();

    const auto& refs = manager->hotKeyRefs();
    ASSERT_EQ(refs.size(), 7u);
    for (std::size_t i = 0; i < refs.size(); ++i) {
        // Slots 1 and 5 are empty and the other five are filled.
        EXPECT_EQ(refs[i].has_value(), i != 1 && i != 5) << i;
    }
    // The unknown key is never offered to the display.
    EXPECT_EQ(keys->attempts.size(), 6u);
    EXPECT_NE(log.find("Ctrl+Alt+A for align is not available: another program holds it"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Ctrl+Key 10 for lagFX is not available: key code 10"), std::string::npos)
        << log;
    // The stored shortcuts stay as they are.
    EXPECT_EQ(store.binding(HotkeyAction::Align), defaultBinding(HotkeyAction::Align));
    EXPECT_TRUE(store.hasCustomBinding(HotkeyAction::LagFX));

    // The next registration tries again.
    keys->taken.clear();
    // Any store change starts a full registration, so Align is tried again too.
    store.resetBinding(HotkeyAction::LagFX);
    EXPECT_EQ(keys->activeCombos(), kDefaults);
}

// Even a change that leaves the bindings as they were, such as setting the same binding again or
// resetting one that is not custom, registers all seven again. Instant is the first in order.
TEST_F(HotkeyManagerTest, EveryStoreChangeRegistersAllSevenAfresh) {
    manager->start();
    struct Step {
        const char* what;
        std::function<void()> change;
        Combo instant;
    };
    const Step steps[] = {
        {"set",
         [&] {
             store.setBinding({40, 0x1900, "Ctrl+Alt+Super+K"}, HotkeyAction::Instant);
         },
         {kKeyK, kCtrlAlt | 0x40, 1}},
        {"set again",
         [&] {
             store.setBinding({40, 0x1900, "Ctrl+Alt+Super+K"}, HotkeyAction::Instant);
         },
         {kKeyK, kCtrlAlt | 0x40, 1}},
        {"reset", [&] { store.resetBinding(HotkeyAction::Instant); }, kDefaults[0]},
        {"reset with nothing custom", [&] { store.resetBinding(HotkeyAction::Instant); },
         kDefaults[0]},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        keys->attempts.clear();
        step.change();
        std::vector<Combo> expected = kDefaults;
        // Only Instant's slot, at index 0, differs from the defaults.
        expected[0] = step.instant;
        EXPECT_EQ(keys->attempts, expected);
        EXPECT_EQ(keys->activeCombos(), expected);
    }

    // Two actions on one combination: both are attempted and the program goes on.
    keys->attempts.clear();
    // BitrateFX is given Instant's Ctrl+Alt+L: both are offered (the last attempt is L with id 7)
    // and the slot count stays seven.
    store.setBinding(defaultBinding(HotkeyAction::Instant), HotkeyAction::BitrateFX);
    EXPECT_EQ(keys->attempts.back(), (Combo{kKeyL, kCtrlAlt, 7}));
    EXPECT_EQ(manager->hotKeyRefs().size(), 7u);
}

TEST_F(HotkeyManagerTest, RecordingWithdrawsEverythingAndNothingFiresOrReregisters) {
    manager->start();
    // A press read just before the recording starts is not delivered after it started.
    keys->press(kKeyL, kCtrlAlt);
    // Starting a recording withdraws every grab and clears the slots.
    store.setRecordingAction(HotkeyAction::Align);
    EXPECT_TRUE(keys->active.empty());
    EXPECT_TRUE(manager->hotKeyRefs().empty());
    keys->attempts.clear();

    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const Step whileRecording[] = {
        {"another field takes the recording over",
         [&] { store.setRecordingAction(HotkeyAction::LagFX); }},
        {"a shortcut is stored",
         [&] {
             store.setBinding({40, 0x1800, "Ctrl+Alt+K"}, HotkeyAction::LagFX);
         }},
        {"a shortcut is reset", [&] { store.resetBinding(HotkeyAction::Menu); }},
    };
    for (const Step& step : whileRecording) {
        SCOPED_TRACE(step.what);
        step.change();
        // Nothing is registered for store changes that happen while a recording runs.
        EXPECT_TRUE(keys->attempts.empty());
        EXPECT_TRUE(keys->active.empty());
    }
    settle();
    EXPECT_TRUE(pressed.empty());

    // Recording ends: the seven come back once, with the new shortcut.
    store.setRecordingAction(std::nullopt);
    std::vector<Combo> expected = kDefaults;
    // LagFX, at slot 5 with id 6, now has Ctrl+Alt+K instead of its default.
    expected[5] = {kKeyK, kCtrlAlt, 6};
    EXPECT_EQ(keys->attempts, expected);
    EXPECT_EQ(keys->activeCombos(), expected);
    keys->press(kKeyK, kCtrlAlt);
    ASSERT_TRUE(pressesArrive(1));
    // The new combination arrives with LagFX's id, 6.
    EXPECT_EQ(pressed, std::vector<std::uint32_t>{6});
}

TEST_F(HotkeyManagerTest, StartingWhileRecordingRegistersWhenRecordingEnds) {
    store.setRecordingAction(HotkeyAction::Record);
    // start() during a recording waits; the registration happens when the recording ends.
    manager->start();
    EXPECT_TRUE(keys->attempts.empty());
    store.setRecordingAction(std::nullopt);
    EXPECT_EQ(keys->activeCombos(), kDefaults);
}

TEST(HotkeyManagerWithoutDisplay, RegistersNothingAndSaysSoOnce) {
    HotkeyStore store(nullptr);
    // Without a global hot-key backend nothing may ever fire, so any call to the callback fails
    // the test.
    HotkeyManager manager(store, nullptr, [](std::uint32_t) { ADD_FAILURE(); });
    testing::internal::CaptureStderr();
    manager.start();
    store.setBinding({40, 0x1800, "Ctrl+Alt+K"}, HotkeyAction::Instant);
    store.setRecordingAction(HotkeyAction::Instant);
    store.setRecordingAction(std::nullopt);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(manager.hotKeyRefs().empty());
    const auto first = log.find("global shortcuts need an X11 display");
    ASSERT_NE(first, std::string::npos) << log;
    // The first message has X11 at offset 25 and ends before offset 30, so any later X11 would
    // mean the message was repeated.
    EXPECT_EQ(log.find("X11", first + 30), std::string::npos) << log;
}

}  // namespace
}  // namespace velmora
