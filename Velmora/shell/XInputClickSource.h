#pragma once

#include <QSocketNotifier>

#include <memory>

#include "Velmora/shell/OutsideClickSource.h"

struct xcb_connection_t;

namespace velmora {

// Presses of mouse buttons 1 and 3 anywhere on an X11 desktop: XInput 2.2 raw button presses
// selected on the root window of a private xcb connection, read through a QSocketNotifier on the
// main thread. Raw events carry no position, so each press is reported with the pointer's
// position when it is read. start() answers false without an X11 display or XInput 2.2.
//
// Main thread only.
class XInputClickSource final : public OutsideClickSource {
public:
    XInputClickSource();
    ~XInputClickSource() override;

    XInputClickSource(const XInputClickSource&) = delete;
    XInputClickSource& operator=(const XInputClickSource&) = delete;

    bool start(Handler handler) override;
    void stop() override;

    // Whether a compositing manager runs on the default X11 display's screen (someone owns
    // "_NET_WM_CM_S<screen>"). False without an X11 display.
    [[nodiscard]] static bool compositingManagerRunning();

private:
    bool connect();
    bool select(bool on);
    void readEvents();

    struct Connection;
    std::unique_ptr<Connection> connection_;
    std::unique_ptr<QSocketNotifier> notifier_;
    Handler handler_;
    bool failed_ = false;
};

}  // namespace velmora
