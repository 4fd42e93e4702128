/*
 * Turns logind's PrepareForSleep signal into wake notifications. The constructor subscribes the
 * prepareForSleep slot on the given bus, and the destructor unsubscribes it. Each false signal
 * calls every registered handler in token order, under the same mutex that add and remove take.
 */
#include "Velmora/runtime/LoginWakeObserver.h"

namespace velmora {

LoginWakeObserver::LoginWakeObserver(QDBusConnection bus) : bus_(std::move(bus)) {
    if (bus_.isConnected()) {
        bus_.connect(kService, kPath, kInterface, "PrepareForSleep", this,
                     SLOT(prepareForSleep(bool)));
    }
}

LoginWakeObserver::~LoginWakeObserver() {
    if (bus_.isConnected()) {
        bus_.disconnect(kService, kPath, kInterface, "PrepareForSleep", this,
                        SLOT(prepareForSleep(bool)));
    }
}

std::uint64_t LoginWakeObserver::addObserver(Handler onWake) {
    std::lock_guard lock(mutex_);
    const std::uint64_t token = nextToken_++;
    handlers_.emplace(token, std::move(onWake));
    return token;
}

void LoginWakeObserver::removeObserver(std::uint64_t token) {
    std::lock_guard lock(mutex_);
    handlers_.erase(token);
}

// True means the system is about to sleep, so only the false sent after resume reaches the
// handlers.
void LoginWakeObserver::prepareForSleep(bool sleeping) {
    if (sleeping) {
        return;
    }
    std::lock_guard lock(mutex_);
    for (const auto& [token, handler] : handlers_) {
        handler();
    }
}

}  // namespace velmora
