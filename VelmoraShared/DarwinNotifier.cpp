/*
 * Names the three notifications and routes posts and observations through a NotifyCenter over the
 * container's ".notify" folder. A new center is made for each call, so the container path is
 * looked up again every time.
 */
#include "VelmoraShared/DarwinNotifier.h"

#include "VelmoraShared/AppFlavor.h"
#include "VelmoraShared/AppGroup.h"

namespace velmora::DarwinNotifier {

namespace {

platform::NotifyCenter center() {
    return platform::NotifyCenter(AppGroup::containerURL() / ".notify");
}

}  // namespace

const std::string& stateChangedNotification() {
    // A function-local static is initialised exactly once, safely across threads, on the first
    // call.
    static const std::string name = AppFlavor::base() + ".stateChanged";
    return name;
}

const std::string& cameraNameChangedNotification() {
    static const std::string name = AppFlavor::base() + ".cameraNameChanged";
    return name;
}

const std::string& liveFXChangedNotification() {
    static const std::string name = AppFlavor::base() + ".liveFXChanged";
    return name;
}

void post(std::string_view name) {
    center().post(name);
}

Token observe(std::string_view name, platform::SerialQueue& queue, std::function<void()> handler) {
    return center().observe(name, queue, std::move(handler));
}

void remove(Token& token) {
    token.reset();
}

}  // namespace velmora::DarwinNotifier
