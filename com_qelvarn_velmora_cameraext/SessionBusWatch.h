#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Clock.h"

namespace velmora::platform {
class SerialQueue;
class StrictTimer;
}  // namespace velmora::platform

namespace velmora::cameraext {

// Notices that the desktop session the daemon was started in has ended for good. A daemon that
// outlives its session (one started by the tray program itself, in a session of its own) is left
// bound to that session's runtime folder: its camera goes to a PipeWire no one reaches any more,
// and it keeps a newer daemon from serving. The session's bus (DBUS_SESSION_BUS_ADDRESS) is the
// session's life line: when none of its addresses answers at kGoneInARow checks in a row, one
// each interval, the session is over and onGone runs, once.
//
// Home queue: the queue it is given, which must outlive it; checks and onGone run there.
// Destroy it there too (or once that queue has stopped).
class SessionBusWatch {
public:
    static constexpr int kGoneInARow = 3;

    // address: the session bus address, as in DBUS_SESSION_BUS_ADDRESS; empty: nothing to watch.
    SessionBusWatch(std::string address, platform::SerialQueue& queue,
                    std::function<void()> onGone);
    ~SessionBusWatch();

    SessionBusWatch(const SessionBusWatch&) = delete;
    SessionBusWatch& operator=(const SessionBusWatch&) = delete;

    // Checks now and then every interval. Any thread, once.
    void start(platform::Nanos interval);

    // Whether the bus at `address` may still answer: false only when each of its addresses is a
    // Unix socket that is gone (no such file or folder) or refuses connections. An address of
    // another transport, or an empty one, cannot be judged and counts as answering. Any thread.
    [[nodiscard]] static bool answers(std::string_view address);

private:
    void check();

    const std::string address_;
    platform::SerialQueue& queue_;
    const std::function<void()> onGone_;
    int goneInARow_ = 0;
    std::unique_ptr<platform::StrictTimer> timer_;
};

}  // namespace velmora::cameraext
