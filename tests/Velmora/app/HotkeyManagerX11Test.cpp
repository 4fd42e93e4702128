// The hot-key manager on a real X server: a private Xvfb, keys typed with xdotool.

#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <QCoreApplication>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Velmora/app/HotkeyManager.h"
#include "Velmora/core/hotkeys/HotkeyRecorder.h"
#include "Velmora/core/hotkeys/HotkeyStore.h"
#include "platform/x11/XcbHotKeys.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestFacilities.h"
#include "tests/support/XvfbSession.h"

namespace velmora {
namespace {

constexpr std::uint16_t kCtrlAlt = 0x04 | 0x08;
constexpr std::uint32_t kMenuId = 3;

class HotkeyManagerX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        if (xvfb.display().empty() || !test::onPath("xdotool")) {
            if (test::inCi()) {
                FAIL() << "Xvfb or xdotool is missing";
            }
            GTEST_SKIP() << "Xvfb or xdotool is missing";
        }
        auto keys = platform::XcbHotKeys::connect(xvfb.display());
        ASSERT_TRUE(keys);
        numLockMask = keys->numLockMask();
        manager = std::make_unique<HotkeyManager>(
            store, std::move(keys), [this](std::uint32_t id) { pressed.push_back(id); });
    }

    // Types the keys, then the menu shortcut as a marker: X delivers in order, so once the marker
    // has arrived every press the keys caused has too. Returns the ids before the marker.
    std::vector<std::uint32_t> pressesOf(std::vector<std::string> keys) {
        pressed.clear();
        keys.insert(keys.end(), {"key", "ctrl+alt+m"});
        EXPECT_EQ(xvfb.xdotool(keys), 0);
        const bool marked = test::waitFor([&] {
            QCoreApplication::processEvents();
            return std::find(pressed.begin(), pressed.end(), kMenuId) != pressed.end();
        });
        EXPECT_TRUE(marked) << "the marker shortcut never arrived";
        QCoreApplication::processEvents();
        auto before = pressed;
        const auto marker = std::find(before.begin(), before.end(), kMenuId);
        EXPECT_EQ(std::count(marker, before.end(), kMenuId), 1);
        before.erase(marker, before.end());
        return before;
    }

    // The modifier state the server reports now (locks included).
    std::uint16_t modifierState() const {
        xcb_connection_t* c = xcb_connect(xvfb.display().c_str(), nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        auto* reply = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
        const std::uint16_t mask = reply ? reply->mask & 0xff : 0;
        std::free(reply);
        xcb_disconnect(c);
        return mask;
    }

    test::XvfbSession xvfb;
    HotkeyStore store{nullptr};
    std::unique_ptr<HotkeyManager> manager;
    std::vector<std::uint32_t> pressed;
    std::uint16_t numLockMask = 0;
};

TEST_F(HotkeyManagerX11Test, AShortcutFiresOnceWhateverLocksAreOn) {
    manager->start();
    struct Case {
        const char* locks;
        std::vector<std::string> toggle;
        std::uint16_t state;
    };
    const Case cases[] = {
        {"none", {}, 0},
        {"Num Lock", {"Num_Lock"}, numLockMask},
        {"Caps Lock", {"Caps_Lock"}, 0x02},
        {"both", {"Num_Lock", "Caps_Lock"}, static_cast<std::uint16_t>(numLockMask | 0x02)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locks);
        for (const auto& lock : c.toggle) {
            ASSERT_EQ(xvfb.xdotool({"key", lock}), 0);
        }
        EXPECT_EQ(modifierState(), c.state);
        EXPECT_EQ(pressesOf({"key", "ctrl+alt+l"}), std::vector<std::uint32_t>{1});
        for (const auto& lock : c.toggle) {
            ASSERT_EQ(xvfb.xdotool({"key", lock}), 0);
        }
    }
}

TEST_F(HotkeyManagerX11Test, AHeldKeyFiresOnceAndItsReleaseNever) {
    manager->start();
    // The server repeats a held key after 100 ms, every 20 ms.
    EXPECT_EQ(pressesOf({"keydown", "ctrl+alt+l", "sleep", "0.4", "keyup", "ctrl+alt+l"}),
              std::vector<std::uint32_t>{1});
}

TEST_F(HotkeyManagerX11Test, ARecordedShortcutReplacesTheOldCombination) {
    manager->start();
    store.setRecordingAction(HotkeyAction::Instant);
    // While recording nothing is grabbed: the old combination does nothing.
    EXPECT_EQ(xvfb.xdotool({"key", "ctrl+alt+l"}), 0);
    store.setBinding({40, 0x1800, QStringLiteral("Ctrl+Alt+K")}, HotkeyAction::Instant);
    store.setRecordingAction(std::nullopt);
    EXPECT_EQ(pressesOf({"key", "ctrl+alt+l", "key", "ctrl+alt+k"}), std::vector<std::uint32_t>{1});
    EXPECT_EQ(pressesOf({"key", "ctrl+alt+l"}), std::vector<std::uint32_t>{});
    EXPECT_EQ(pressesOf({"key", "ctrl+alt+k"}), std::vector<std::uint32_t>{1});
}

TEST_F(HotkeyManagerX11Test, ACombinationAnotherClientHoldsIsRefused) {
    const auto other = platform::XcbHotKeys::connect(xvfb.display());
    ASSERT_TRUE(other);
    ASSERT_EQ(other->registerHotKey(46, kCtrlAlt, 99).status,
              platform::GlobalHotKeys::Status::Registered);

    HotkeyRecorder instantRow(store, HotkeyAction::Instant);
    HotkeyRecorder alignRow(store, HotkeyAction::Align);
    testing::internal::CaptureStderr();
    manager->start();
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(manager->hotKeyRefs().size(), 7u);
    EXPECT_FALSE(manager->hotKeyRefs()[0].has_value());
    EXPECT_TRUE(manager->hotKeyRefs()[1].has_value());
    EXPECT_NE(log.find("Ctrl+Alt+L for instant is not available: another program holds it"),
              std::string::npos)
        << log;
    // The shortcut's row says so; the others say nothing.
    EXPECT_EQ(store.registration(HotkeyAction::Instant).outcome,
              HotkeyRegistration::Outcome::HeldElsewhere);
    EXPECT_EQ(instantRow.notice(), QStringLiteral("Another program holds Ctrl+Alt+L, so it does "
                                                  "nothing here. Pick another shortcut."));
    EXPECT_EQ(alignRow.notice(), QString());

    // The press goes to the client that holds it.
    EXPECT_EQ(pressesOf({"key", "ctrl+alt+l"}), std::vector<std::uint32_t>{});
    std::vector<std::uint32_t> theirs;
    EXPECT_TRUE(test::waitFor([&] {
        const auto got = other->takePresses();
        theirs.insert(theirs.end(), got.begin(), got.end());
        return !theirs.empty();
    }));
    EXPECT_EQ(theirs, std::vector<std::uint32_t>{99});

    // Another shortcut recorded for it works, and the row has nothing more to say.
    store.setRecordingAction(HotkeyAction::Instant);
    store.setBinding({40, 0x1800, QStringLiteral("Ctrl+Alt+K")}, HotkeyAction::Instant);
    store.setRecordingAction(std::nullopt);
    EXPECT_EQ(instantRow.notice(), QString());
    EXPECT_EQ(pressesOf({"key", "ctrl+alt+k"}), std::vector<std::uint32_t>{1});
}

// A shortcut recorded for the lag effect that the loop switch already has: the presses go to the
// switch, and the lag effect's row says whose shortcut it is; another key gives it its own.
TEST_F(HotkeyManagerX11Test, AShortcutAnotherActionHasIsToldOnItsRow) {
    HotkeyRecorder lagRow(store, HotkeyAction::LagFX);
    manager->start();
    store.setRecordingAction(HotkeyAction::LagFX);
    store.setBinding({37, 0x1800, QStringLiteral("Ctrl+Alt+L")}, HotkeyAction::LagFX);
    store.setRecordingAction(std::nullopt);
    EXPECT_EQ(pressesOf({"key", "ctrl+alt+l"}), std::vector<std::uint32_t>{1});
    EXPECT_EQ(
        store.registration(HotkeyAction::LagFX),
        (HotkeyRegistration{HotkeyRegistration::Outcome::SameAsAction, HotkeyAction::Instant}));
    EXPECT_EQ(lagRow.notice(),
              QStringLiteral("Ctrl+Alt+L is already the shortcut for \"Switch loop / live "
                             "instantly\". Pick another."));
    EXPECT_EQ(store.registration(HotkeyAction::Instant).outcome,
              HotkeyRegistration::Outcome::Working);

    store.resetBinding(HotkeyAction::LagFX);
    EXPECT_EQ(lagRow.notice(), QString());
    EXPECT_EQ(pressesOf({"key", "ctrl+alt+g", "key", "ctrl+alt+l"}),
              (std::vector<std::uint32_t>{6, 1}));
}

}  // namespace
}  // namespace velmora
