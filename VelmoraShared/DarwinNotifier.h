#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/NotifyCenter.h"

// Payload-free notifications from the main program to the camera extension. A notification only
// says that something changed; the receiver re-reads the shared state file or the App Group
// defaults. The names carry the edition's base identifier, so the two editions never hear each
// other. They travel through the folder AppGroup::containerURL()/".notify".
//
// Any thread. post() and observe() stop the process when the container is missing.
namespace velmora::DarwinNotifier {

// AppFlavor::base() followed by ".stateChanged", ".cameraNameChanged" and ".liveFXChanged";
// formed once per process.
[[nodiscard]] const std::string& stateChangedNotification();
[[nodiscard]] const std::string& cameraNameChangedNotification();
[[nodiscard]] const std::string& liveFXChangedNotification();

// Posts name to every observer of this user. Never fails; a post nobody observes is lost.
void post(std::string_view name);

// One registration. Destroying it unregisters: no handler call starts after that, not even for
// a post already on its way to the queue.
using Token = std::unique_ptr<platform::NotifyCenter::Observation>;

// Calls handler on queue, never on the delivering thread, once per delivered post (posts that
// arrive together may merge into one call). The queue must outlive the token. Null when the
// notification folder cannot be watched.
[[nodiscard]] Token observe(std::string_view name, platform::SerialQueue& queue,
                            std::function<void()> handler);

// Ends the registration and empties the token; an empty token is left alone.
void remove(Token& token);

}  // namespace velmora::DarwinNotifier
