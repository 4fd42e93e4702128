/*
 * Watches the session bus from the given queue: a timer calls check each interval, answers splits
 * the address list at ';', and isGone parses one "unix:" address, unescapes its path or abstract
 * value, builds a sockaddr_un and tries a non-blocking connect. Only a missing file or folder, or
 * a refused connection, counts as gone; after kGoneInARow such checks in a row the timer stops and
 * onGone runs once. The timer is made and used only on the queue.
 */
#include "com_qelvarn_velmora_cameraext/SessionBusWatch.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/SerialQueue.h"
#include "platform/StrictTimer.h"
#include "platform/UniqueFd.h"

namespace velmora::cameraext {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A value of a D-Bus address with its %XX escapes undone; none when an escape is broken.
std::optional<std::string> unescape(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            out += value[i];
            continue;
        }
        // An escape needs two characters after '%': "%2F" at the end passes, "%2" alone makes the
        // whole value broken.
        const int high = i + 2 < value.size() ? hexDigit(value[i + 1]) : -1;
        const int low = i + 2 < value.size() ? hexDigit(value[i + 2]) : -1;
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// Whether one address ("transport:key=value,...") is a Unix socket that is gone.
bool isGone(std::string_view address) {
    const auto colon = address.find(':');
    if (colon == std::string_view::npos || address.substr(0, colon) != "unix") {
        return false;
    }
    std::string_view rest = address.substr(colon + 1);
    // Zeroed, so the trailing NUL of a path and the leading NUL of an abstract name are already in
    // place.
    sockaddr_un socketAddress{};
    socketAddress.sun_family = AF_UNIX;
    std::optional<socklen_t> length;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string_view pair = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        const auto equals = pair.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = pair.substr(0, equals);
        const bool abstract = key == "abstract";
        if (key != "path" && !abstract) {
            continue;
        }
        const auto value = unescape(pair.substr(equals + 1));
        const std::size_t offset = abstract ? 1 : 0;  // an abstract name starts with a NUL
        // A broken, empty or too long value cannot be judged and counts as answering; >= keeps
        // room for the path's NUL.
        if (!value || value->empty() || value->size() + offset >= sizeof socketAddress.sun_path) {
            return false;
        }
        std::memcpy(socketAddress.sun_path + offset, value->data(), value->size());
        // A path's length includes its NUL, an abstract name's does not: path "/run/bus" gives
        // offsetof + 8 + 1.
        length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + value->size() +
                                        (abstract ? 0 : 1));
    }
    if (!length) {
        return false;  // a "dir" or "runtime" listening address: not one to connect to
    }
    const platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) {
        return false;
    }
    // Any other failure (such as EINPROGRESS from the non-blocking connect) is not taken as gone.
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&socketAddress), *length) == 0) {
        return false;
    }
    return errno == ENOENT || errno == ENOTDIR || errno == ECONNREFUSED;
}

}  // namespace

SessionBusWatch::SessionBusWatch(std::string address, platform::SerialQueue& queue,
                                 std::function<void()> onGone)
    : address_(std::move(address)), queue_(queue), onGone_(std::move(onGone)) {}

SessionBusWatch::~SessionBusWatch() = default;

void SessionBusWatch::start(platform::Nanos interval) {
    if (address_.empty()) {
        return;
    }
    // Creating the timer on the queue keeps timer_ to that queue; a second start finds it set and
    // does nothing.
    queue_.async([this, interval] {
        if (!timer_) {
            timer_ = std::make_unique<platform::StrictTimer>(queue_, interval, [this] { check(); });
            timer_->start();
        }
    });
}

void SessionBusWatch::check() {
    // After onGone ran, later ticks stop here.
    if (goneInARow_ >= kGoneInARow) {
        return;
    }
    // One answering check resets the count: gone, gone, answers, gone counts 1, 2, 0, 1.
    goneInARow_ = answers(address_) ? 0 : goneInARow_ + 1;
    if (goneInARow_ == kGoneInARow) {
        timer_->stop();
        onGone_();
    }
}

bool SessionBusWatch::answers(std::string_view address) {
    // Set once some address was found gone; an address list of only empty entries leaves it false
    // and counts as answering.
    bool judged = false;
    while (!address.empty()) {
        const auto semicolon = address.find(';');
        const std::string_view one = address.substr(0, semicolon);
        address = semicolon == std::string_view::npos ? std::string_view()
                                                      : address.substr(semicolon + 1);
        if (one.empty()) {
            continue;
        }
        if (!isGone(one)) {
            return true;
        }
        judged = true;
    }
    return !judged;
}

}  // namespace velmora::cameraext
