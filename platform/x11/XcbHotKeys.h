#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/GlobalHotKeys.h"
#include "platform/x11/KeyRepeatFilter.h"

struct xcb_connection_t;
struct _XCBKeySymbols;  // xcb_key_symbols_t

namespace velmora::platform {

// Global hot keys on an X display: passive key grabs on the root window over a private xcb
// connection.
//
// Each combination is grabbed on its keycode, in four variants
// (with neither, either or both of Caps Lock and Num Lock), so the locks never stop a shortcut.
// A registration is all or nothing: when another client holds any variant (BadAccess), the
// variants already taken are given back and the combination is Taken.
//
// The owner watches eventFd() and calls takePresses(). Main thread only. Destroying it closes the
// connection, which gives every grab back.
class XcbHotKeys final : public GlobalHotKeys {
public:
    // Connects to the named display (DISPLAY when empty). None when there is no X display to
    // reach, as in a pure Wayland session.
    static std::unique_ptr<XcbHotKeys> connect(const std::string& displayName = {});

    ~XcbHotKeys() override;
    XcbHotKeys(const XcbHotKeys&) = delete;
    XcbHotKeys& operator=(const XcbHotKeys&) = delete;

    Registration registerHotKey(std::uint32_t keycode, std::uint16_t modifiers,
                                std::uint32_t id) override;
    void unregisterHotKey(Ref ref) override;
    [[nodiscard]] int eventFd() const override;
    std::vector<std::uint32_t> takePresses() override;

    // The modifier bit Num Lock sets on this display (Mod2 on most).
    [[nodiscard]] std::uint16_t numLockMask() const { return numLockMask_; }

private:
    struct Grab {
        Ref ref;
        std::uint32_t id;
        std::vector<std::uint8_t> keycodes;
        std::uint16_t modifiers;
    };

    XcbHotKeys(xcb_connection_t* connection, std::uint32_t root);
    [[nodiscard]] std::vector<std::uint8_t> keycodesFor(std::uint32_t keysym) const;
    // Whether the keyboard has the key: a keycode in the server's range that types something.
    [[nodiscard]] bool hasKey(std::uint32_t keycode) const;
    [[nodiscard]] std::uint16_t findNumLockMask() const;
    [[nodiscard]] std::vector<std::uint16_t> lockVariants(std::uint16_t modifiers) const;
    void ungrab(const Grab& grab);
    void onKeyPress(std::uint8_t keycode, std::uint16_t state, std::uint32_t time,
                    std::vector<std::uint32_t>& presses);

    xcb_connection_t* connection_;
    _XCBKeySymbols* symbols_;
    std::uint32_t root_;
    std::uint16_t numLockMask_;
    std::vector<Grab> grabs_;
    Ref nextRef_ = 1;
    KeyRepeatFilter repeats_;
};

}  // namespace velmora::platform
