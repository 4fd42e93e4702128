#pragma once

#include <cstdint>
#include <vector>

namespace velmora::platform {

// Key combinations taken from the display server for the whole session, so that they reach this
// program whichever window is in front. A combination is a physical key (its X keycode, whatever
// the layout types there) and an X core modifier mask (Shift 0x01, Control 0x04, Mod1 0x08, Mod4
// 0x40); Caps Lock and Num Lock never matter.
//
// Presses are read by the owner: when eventFd() is readable, or after any call here, it calls
// takePresses(). Main thread only (one thread, the one that owns it).
class GlobalHotKeys {
public:
    using Ref = std::uint64_t;

    enum class Status {
        Registered,
        Taken,      // another program holds the combination
        NoSuchKey,  // the keyboard has no such key
        Failed,     // the server refused it otherwise
    };

    struct Registration {
        Status status = Status::Failed;
        Ref ref = 0;  // set when registered
    };

    virtual ~GlobalHotKeys() = default;

    // Takes the combination for the whole session; its presses come back as id.
    virtual Registration registerHotKey(std::uint32_t keycode, std::uint16_t modifiers,
                                        std::uint32_t id) = 0;
    // Gives a registered combination back. Unknown refs are ignored.
    virtual void unregisterHotKey(Ref ref) = 0;

    // The descriptor that turns readable when the server has news; -1 when there is none (the
    // connection is gone).
    [[nodiscard]] virtual int eventFd() const = 0;

    // The ids of the combinations pressed since the last call, in order. A key held down gives
    // one press, whatever the keyboard repeats; releases give none.
    virtual std::vector<std::uint32_t> takePresses() = 0;
};

}  // namespace velmora::platform
