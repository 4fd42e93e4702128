// The private X server the X11 tests share a helper for: it ends with its session whatever the
// test process blocks.

#include "tests/support/XvfbSession.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "tests/support/TestFacilities.h"

namespace velmora {
namespace {

// The signals blocked in this process's child named Xvfb, as /proc shows them (hexadecimal);
// empty when there is no such child.
std::string blockedInServer() {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream status(entry.path() / "status");
        std::string name;
        std::string blocked;
        bool ours = false;
        for (std::string line; std::getline(status, line);) {
            std::istringstream fields(line);
            std::string key;
            std::string value;
            fields >> key >> value;
            if (key == "Name:") {
                name = value;
            } else if (key == "PPid:") {
                ours = value == std::to_string(::getpid());
            } else if (key == "SigBlk:") {
                blocked = value;
            }
        }
        if (ours && name == "Xvfb") {
            return blocked;
        }
    }
    return {};
}

// A test that blocks SIGTERM on its thread (as the quit-signal handling does) starts a server that
// still ends on SIGTERM, instead of one the session would wait for forever.
TEST(XvfbSessionTest, TheServerEndsOnSigtermThoughTheTestBlocksIt) {
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &term, &before);
    std::string blocked;
    {
        test::XvfbSession xvfb;
        if (xvfb.display().empty()) {
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
            if (test::inCi()) {
                FAIL() << "Xvfb is missing";
            }
            GTEST_SKIP() << "Xvfb is missing";
        }
        blocked = blockedInServer();
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    // The mask is hexadecimal, SIGTERM (15) its bit 14.
    ASSERT_FALSE(blocked.empty()) << "no Xvfb child";
    EXPECT_EQ(std::stoull(blocked, nullptr, 16) & (1ULL << (SIGTERM - 1)), 0U) << blocked;
}

// Whether the server on display repeats held keys, as it tells a client; nullopt when it cannot be
// asked.
std::optional<bool> keysRepeatOn(const std::string& display) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    std::optional<bool> repeats;
    if (xcb_connection_has_error(connection) == 0) {
        xcb_get_keyboard_control_reply_t* reply = xcb_get_keyboard_control_reply(
            connection, xcb_get_keyboard_control(connection), nullptr);
        if (reply != nullptr) {
            repeats = reply->global_auto_repeat != XCB_AUTO_REPEAT_MODE_OFF;
            std::free(reply);
        }
    }
    xcb_disconnect(connection);
    return repeats;
}

// Typing tests turn the repeat off, so that a key whose release comes late is still one key.
TEST(XvfbSessionTest, KeysRepeatAsTheSessionWasAsked) {
    for (const auto& [repeat, expected] : {std::pair{test::XvfbSession::KeyRepeat::Quick, true},
                                           std::pair{test::XvfbSession::KeyRepeat::Off, false}}) {
        test::XvfbSession xvfb(repeat);
        if (xvfb.display().empty()) {
            if (test::inCi()) {
                FAIL() << "Xvfb is missing";
            }
            GTEST_SKIP() << "Xvfb is missing";
        }
        EXPECT_EQ(keysRepeatOn(xvfb.display()), std::optional<bool>(expected));
    }
}

}  // namespace
}  // namespace velmora
