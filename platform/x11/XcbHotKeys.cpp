/*
 * Registers global hot keys on an X server through XCB by grabbing key-and-modifier combinations
 * on the root window, and turns key events into the ids of pressed hot keys. connect() opens the
 * display and finds the screen's root; registerHotKey() grabs each combination once for each Caps
 * Lock and Num Lock state and keeps a Grab record; takePresses() drains pending events, drops
 * auto-repeats through a KeyRepeatFilter and matches presses against the records. The caller waits
 * for eventFd() to be readable and then calls takePresses(); unregisterHotKey() ungrabs and takes
 * again combinations that other records still need.
 */
#include "platform/x11/XcbHotKeys.h"

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <cstdlib>

namespace velmora::platform {

namespace {

// The eight modifier bits of an event's state; the pointer buttons above them are left out.
constexpr std::uint16_t kModifierBits = 0xff;
// X core error code for BadAccess, which the server sends when another client already holds the
// grab.
constexpr std::uint8_t kBadAccess = 10;

// XCB replies, events, errors and keycode lists are allocated with malloc and must be released
// with free.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using CPtr = std::unique_ptr<T, FreeDeleter>;

}  // namespace

// An empty name passes null, so XCB uses the DISPLAY environment variable; screenNumber comes back
// from the display name.
std::unique_ptr<XcbHotKeys> XcbHotKeys::connect(const std::string& displayName) {
    int screenNumber = 0;
    xcb_connection_t* connection =
        xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber);
    // xcb_connect returns a connection object even on failure, so it must still be disconnected.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Walks to the screen the display name chose; a number past the last screen leaves rem at 0
    // and the call fails.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<XcbHotKeys>(new XcbHotKeys(connection, screens.data->root));
}

// findNumLockMask reads connection_ and symbols_, so both must be declared before numLockMask_ for
// the initialisation to see them set.
XcbHotKeys::XcbHotKeys(xcb_connection_t* connection, std::uint32_t root)
    : connection_(connection),
      symbols_(xcb_key_symbols_alloc(connection)),
      root_(root),
      numLockMask_(findNumLockMask()) {}

XcbHotKeys::~XcbHotKeys() {
    xcb_key_symbols_free(symbols_);
    xcb_disconnect(connection_);
}

// Collects each keycode that produces keysym, without duplicates; the returned list ends at
// XCB_NO_SYMBOL and may be null, which gives an empty vector.
std::vector<std::uint8_t> XcbHotKeys::keycodesFor(std::uint32_t keysym) const {
    std::vector<std::uint8_t> keycodes;
    const CPtr<xcb_keycode_t> found(xcb_key_symbols_get_keycode(symbols_, keysym));
    for (const xcb_keycode_t* k = found.get(); k && *k != XCB_NO_SYMBOL; ++k) {
        if (std::find(keycodes.begin(), keycodes.end(), *k) == keycodes.end()) {
            keycodes.push_back(*k);
        }
    }
    return keycodes;
}

// The mapping lists keycodes_per_modifier codes per slot for the eight slots in turn, zero meaning
// unused. With 2 per slot, indices 8 and 9 belong to slot 4, so a Num Lock code there gives 1 << 4
// = 0x10. Falls back to Mod2 when the mapping can't be read or no key makes Num_Lock.
std::uint16_t XcbHotKeys::findNumLockMask() const {
    const auto numLock = keycodesFor(XK_Num_Lock);
    const CPtr<xcb_get_modifier_mapping_reply_t> mapping(xcb_get_modifier_mapping_reply(
        connection_, xcb_get_modifier_mapping(connection_), nullptr));
    if (mapping && !numLock.empty()) {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mapping.get());
        const int perModifier = mapping->keycodes_per_modifier;
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int i = 0; i < perModifier; ++i) {
                const xcb_keycode_t code = codes[modifier * perModifier + i];
                if (code != 0 && std::find(numLock.begin(), numLock.end(), code) != numLock.end()) {
                    return static_cast<std::uint16_t>(1u << modifier);
                }
            }
        }
    }
    return XCB_MOD_MASK_2;
}

// The server matches a grab's modifiers exactly, so each combination is grabbed with Caps Lock and
// Num Lock off and on. Ctrl (0x04) with Num Lock on Mod2 gives 0x04, 0x06, 0x14 and 0x16.
std::vector<std::uint16_t> XcbHotKeys::lockVariants(std::uint16_t modifiers) const {
    const auto lock = static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK);
    return {modifiers, static_cast<std::uint16_t>(modifiers | lock),
            static_cast<std::uint16_t>(modifiers | numLockMask_),
            static_cast<std::uint16_t>(modifiers | lock | numLockMask_)};
}

// Usable only inside the server's keycode range and mapped to a keysym in the first column; the
// range check also keeps the cast to a byte lossless.
bool XcbHotKeys::hasKey(std::uint32_t keycode) const {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    return keycode >= setup->min_keycode && keycode <= setup->max_keycode &&
           xcb_key_symbols_get_keysym(symbols_, static_cast<xcb_keycode_t>(keycode), 0) !=
               XCB_NO_SYMBOL;
}

GlobalHotKeys::Registration XcbHotKeys::registerHotKey(std::uint32_t keycode,
                                                       std::uint16_t modifiers, std::uint32_t id) {
    if (!hasKey(keycode)) {
        return {Status::NoSuchKey, 0};
    }
    Grab grab{0, id, {static_cast<std::uint8_t>(keycode)}, modifiers};
    struct Attempt {
        std::uint8_t keycode;
        std::uint16_t modifiers;
        xcb_void_cookie_t cookie;
    };
    std::vector<Attempt> attempts;
    for (const std::uint8_t keycode : grab.keycodes) {
        for (const std::uint16_t variant : lockVariants(modifiers)) {
            // Checked requests let each grab's error be fetched by its cookie instead of arriving
            // as an event.
            attempts.push_back({keycode, variant,
                                xcb_grab_key_checked(connection_, 1, root_, variant, keycode,
                                                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)});
        }
    }
    // Every request is sent before the first check, so this is one round trip.
    Status status = Status::Registered;
    std::vector<const Attempt*> taken;
    // Any BadAccess makes the result Taken, and it then stays so; another error gives Failed
    // unless a later attempt reports BadAccess.
    for (const Attempt& attempt : attempts) {
        const CPtr<xcb_generic_error_t> error(xcb_request_check(connection_, attempt.cookie));
        if (!error) {
            taken.push_back(&attempt);
        } else if (status != Status::Taken) {
            status = error->error_code == kBadAccess ? Status::Taken : Status::Failed;
        }
    }
    // A broken connection reports Failed at once; no ungrab is sent.
    if (xcb_connection_has_error(connection_)) {
        return {Status::Failed, 0};
    }
    // All or nothing: grabs that did succeed are released so no partial combination stays held on
    // the server.
    if (status != Status::Registered) {
        for (const Attempt* attempt : taken) {
            xcb_ungrab_key(connection_, attempt->keycode, root_, attempt->modifiers);
        }
        xcb_flush(connection_);
        return {status, 0};
    }
    // Refs are handed out only on success; every failure returns 0.
    grab.ref = nextRef_++;
    grabs_.push_back(grab);
    return {Status::Registered, grab.ref};
}

void XcbHotKeys::ungrab(const Grab& grab) {
    for (const std::uint8_t keycode : grab.keycodes) {
        for (const std::uint16_t variant : lockVariants(grab.modifiers)) {
            xcb_ungrab_key(connection_, keycode, root_, variant);
        }
    }
}

// An unknown ref does nothing, so unregistering twice is harmless.
void XcbHotKeys::unregisterHotKey(Ref ref) {
    const auto it =
        std::find_if(grabs_.begin(), grabs_.end(), [ref](const Grab& g) { return g.ref == ref; });
    if (it == grabs_.end()) {
        return;
    }
    // Copied before erasing, since erase invalidates the iterator.
    const Grab gone = *it;
    grabs_.erase(it);
    ungrab(gone);
    // Another registration of ours may share the combination: the server keeps one grab per
    // combination, so the ungrab above dropped that one too. Take it again.
    for (const Grab& other : grabs_) {
        // Only records with the same modifiers and a shared keycode lost their server grab to the
        // ungrab above.
        if (other.modifiers != gone.modifiers) {
            continue;
        }
        for (const std::uint8_t keycode : other.keycodes) {
            if (std::find(gone.keycodes.begin(), gone.keycodes.end(), keycode) ==
                gone.keycodes.end()) {
                continue;
            }
            for (const std::uint16_t variant : lockVariants(other.modifiers)) {
                xcb_grab_key(connection_, 1, root_, variant, keycode, XCB_GRAB_MODE_ASYNC,
                             XCB_GRAB_MODE_ASYNC);
            }
        }
    }
    // Without a flush these requests would wait in XCB's output buffer.
    xcb_flush(connection_);
}

// -1 tells the caller the connection is broken and there is nothing to poll.
int XcbHotKeys::eventFd() const {
    return xcb_connection_has_error(connection_) ? -1 : xcb_get_file_descriptor(connection_);
}

void XcbHotKeys::onKeyPress(std::uint8_t keycode, std::uint16_t state, std::uint32_t time,
                            std::vector<std::uint32_t>& presses) {
    // Repeats are dropped before matching, so holding a hot key fires it once.
    if (!repeats_.pressed(keycode, time)) {
        return;
    }
    // Pointer-button and lock bits are masked off to match the modifiers given at registration.
    // State 0x116 (Button1, Num Lock on Mod2, Ctrl, Caps) becomes 0x16 after 0xff, then 0x04 after
    // removing 0x12: Ctrl.
    const auto combo =
        static_cast<std::uint16_t>(state & kModifierBits & ~(XCB_MOD_MASK_LOCK | numLockMask_));
    // Only the first matching record reports, so when two registrations share a combination only
    // the earlier one's id is pushed.
    const auto it = std::find_if(grabs_.begin(), grabs_.end(), [&](const Grab& g) {
        return g.modifiers == combo &&
               std::find(g.keycodes.begin(), g.keycodes.end(), keycode) != g.keycodes.end();
    });
    if (it != grabs_.end()) {
        presses.push_back(it->id);
    }
}

std::vector<std::uint32_t> XcbHotKeys::takePresses() {
    std::vector<std::uint32_t> presses;
    // Non-blocking drain: the loop ends when no event is queued.
    while (const CPtr<xcb_generic_event_t> event{xcb_poll_for_event(connection_)}) {
        // The high bit marks events sent by another client, so it is masked to treat those alike.
        switch (event->response_type & 0x7f) {
            case XCB_KEY_PRESS: {
                const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event.get());
                onKeyPress(key->detail, key->state, key->time, presses);
                break;
            }
            case XCB_KEY_RELEASE: {
                const auto* key = reinterpret_cast<const xcb_key_release_event_t*>(event.get());
                // The release is recorded so a following press with the same time counts as a
                // repeat.
                repeats_.released(key->detail, key->time);
                break;
            }
            case XCB_MAPPING_NOTIFY:
                // Keeps the keysym table current after a keyboard remap, so keycodesFor and hasKey
                // see the new layout.
                xcb_refresh_keyboard_mapping(
                    symbols_, reinterpret_cast<xcb_mapping_notify_event_t*>(event.get()));
                break;
            default:
                // Errors of unchecked requests (an ungrab of a key never grabbed) need nothing.
                break;
        }
    }
    return presses;
}

}  // namespace velmora::platform
