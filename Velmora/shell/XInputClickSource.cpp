/*
 * Watches button presses anywhere on the X11 desktop through a private xcb connection. connect()
 * opens it once and checks for XInput 2.2, and select() turns raw button presses on the root
 * window on or off. A QSocketNotifier on the connection's descriptor calls readEvents(), which
 * drains the queue and reports at most one press per read, at the pointer's position. start() and
 * stop() may alternate, keeping the connection and notifier between them, while a failed setup or
 * a broken connection sets failed_ and stops all later attempts.
 */
#include "Velmora/shell/XInputClickSource.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <QGuiApplication>
#include <QScreen>

#include <cstdlib>
#include <string>

#include "platform/Log.h"

namespace velmora {

namespace {

const platform::Log& log() {
    static const platform::Log log("com.qelvarn.velmora", "OutsideClicks");
    return log;
}

struct XcbConnectionDeleter {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using XcbConnection = std::unique_ptr<xcb_connection_t, XcbConnectionDeleter>;

// xcb hands out replies and events in malloc'ed memory to be released with free, which these
// pointers do when they leave scope.
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
ReplyPtr<Reply> owned(Reply* reply) {
    return ReplyPtr<Reply>(reply, &std::free);
}

// The display Qt's own windows use; only X11 has one.
bool onX11() {
    return QGuiApplication::platformName() == QStringLiteral("xcb");
}

}  // namespace

struct XInputClickSource::Connection {
    XcbConnection xcb;
    xcb_window_t root = 0;
    std::uint8_t xinputOpcode = 0;
};

XInputClickSource::XInputClickSource() = default;

// stop() deselects while the connection is still open; the notifier is then destroyed before the
// connection, since it is declared after it.
XInputClickSource::~XInputClickSource() {
    stop();
}

bool XInputClickSource::connect() {
    if (connection_) {
        return true;
    }
    if (failed_ || !onX11()) {
        return false;
    }
    // Every early return below leaves failed_ set, so later start() calls give up without trying
    // again.
    failed_ = true;  // until it worked
    int screenIndex = 0;
    XcbConnection xcb(xcb_connect(nullptr, &screenIndex));
    if (!xcb || xcb_connection_has_error(xcb.get())) {
        log().notice("no X11 connection for outside clicks");
        return false;
    }
    // 15 is the length of the extension's name, passed because xcb takes counted strings.
    const auto extension = owned(xcb_query_extension_reply(
        xcb.get(), xcb_query_extension(xcb.get(), 15, "XInputExtension"), nullptr));
    if (!extension || !extension->present) {
        log().notice("the X server has no XInput; outside clicks are not seen");
        return false;
    }
    const auto version = owned(xcb_input_xi_query_version_reply(
        xcb.get(), xcb_input_xi_query_version(xcb.get(), 2, 2), nullptr));
    if (!version || version->major_version < 2 ||
        (version->major_version == 2 && version->minor_version < 2)) {
        log().notice("the X server has no XInput 2.2; outside clicks are not seen");
        return false;
    }
    // Walks to the screen xcb_connect chose, e.g. index 1 skips the first root; if that screen is
    // missing, connecting fails.
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(xcb.get()));
    for (int i = 0; i < screenIndex && it.rem > 0; ++i) {
        xcb_screen_next(&it);
    }
    if (it.rem == 0) {
        return false;
    }
    connection_ = std::make_unique<Connection>();
    connection_->root = it.data->root;
    connection_->xinputOpcode = extension->major_opcode;
    connection_->xcb = std::move(xcb);
    failed_ = false;
    return true;
}

bool XInputClickSource::select(bool on) {
    // The request takes an event-mask header followed by mask_len 32-bit words; one word is enough
    // to hold the raw button press bit.
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } mask{};
    mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
    mask.head.mask_len = 1;
    // A zero mask clears the earlier selection, which stop() relies on.
    mask.mask = on ? XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS : 0;
    xcb_connection_t* c = connection_->xcb.get();
    // The checked request lets xcb_request_check wait for the server's answer, so a refusal shows
    // up here.
    const auto cookie = xcb_input_xi_select_events_checked(c, connection_->root, 1, &mask.head);
    const auto error = owned(xcb_request_check(c, cookie));
    return !error;
}

bool XInputClickSource::start(Handler handler) {
    if (!connect()) {
        return false;
    }
    if (!select(true)) {
        log().notice("the X server refused raw button presses; outside clicks are not seen");
        return false;
    }
    handler_ = std::move(handler);
    // The notifier is made once and kept across stop and start; using it as the context object
    // ends the connection to the lambda along with it.
    if (!notifier_) {
        notifier_ = std::make_unique<QSocketNotifier>(
            xcb_get_file_descriptor(connection_->xcb.get()), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                         [this] { readEvents(); });
    }
    notifier_->setEnabled(true);
    // Replies read while selecting may have queued events already.
    readEvents();
    return true;
}

void XInputClickSource::stop() {
    handler_ = nullptr;
    if (!connection_) {
        return;
    }
    if (notifier_) {
        notifier_->setEnabled(false);
    }
    select(false);
    // Drop what arrived before the deselection.
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_->xcb.get())) {
        std::free(event);
    }
}

void XInputClickSource::readEvents() {
    if (!connection_) {
        return;
    }
    xcb_connection_t* c = connection_->xcb.get();
    // Every queued event is drained, so several presses in one read lead to a single handler call.
    bool pressed = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        const auto owner = owned(event);
        // The high bit only marks events sent by clients; XInput 2 events arrive as generic events
        // tagged with the extension's opcode.
        if ((event->response_type & 0x7f) != XCB_GE_GENERIC) {
            continue;
        }
        const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
        if (generic->extension != connection_->xinputOpcode ||
            generic->event_type != XCB_INPUT_RAW_BUTTON_PRESS) {
            continue;
        }
        const auto* raw = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event);
        // Buttons 4 to 7 are the wheel.
        if (raw->detail == 1 || raw->detail == 3) {
            pressed = true;
        }
    }
    // A broken connection is dropped for good: failed_ keeps connect() from reopening it.
    if (xcb_connection_has_error(c)) {
        log().notice("the X11 connection for outside clicks broke");
        notifier_->setEnabled(false);
        connection_.reset();
        failed_ = true;
        return;
    }
    if (!pressed || !handler_) {
        return;
    }
    // Raw events carry no position, so the pointer is asked where it is now, after the press.
    const auto pointer =
        owned(xcb_query_pointer_reply(c, xcb_query_pointer(c, connection_->root), nullptr));
    if (!pointer) {
        return;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Root coordinates are device pixels; dividing by the primary screen's ratio gives Qt's
    // logical ones, e.g. 2400 at ratio 2 becomes 1200.
    const double ratio = screen ? screen->devicePixelRatio() : 1.0;
    // The handler may stop this source.
    const Handler handler = handler_;
    handler(QPointF(pointer->root_x / ratio, pointer->root_y / ratio));
}

// Opens a short-lived connection of its own, closed by its deleter when the function returns.
bool XInputClickSource::compositingManagerRunning() {
    if (!onX11()) {
        return false;
    }
    int screenIndex = 0;
    XcbConnection xcb(xcb_connect(nullptr, &screenIndex));
    if (!xcb || xcb_connection_has_error(xcb.get())) {
        return false;
    }
    // Screen 0 gives the name _NET_WM_CM_S0.
    const std::string name = "_NET_WM_CM_S" + std::to_string(screenIndex);
    const auto atom = owned(xcb_intern_atom_reply(
        xcb.get(), xcb_intern_atom(xcb.get(), 0, std::uint16_t(name.size()), name.c_str()),
        nullptr));
    if (!atom) {
        return false;
    }
    const auto owner = owned(xcb_get_selection_owner_reply(
        xcb.get(), xcb_get_selection_owner(xcb.get(), atom->atom), nullptr));
    return owner && owner->owner != XCB_NONE;
}

}  // namespace velmora
