// The camera daemon: publishes the virtual camera and runs until the user's service manager stops
// it (SIGTERM) or it is interrupted (SIGINT), then withdraws the camera and exits with status 0.
// A second daemon of the same user (started by hand beside the service, say) publishes nothing:
// it says that one runs already and exits with status 0. One whose desktop session has ended for
// good (its session bus is gone) ends the same way as when it is stopped.

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "VelmoraShared/AppGroup.h"
#include "com_qelvarn_velmora_cameraext/InstanceLock.h"
#include "com_qelvarn_velmora_cameraext/SessionBusWatch.h"
#include "com_qelvarn_velmora_cameraext/VelmoraProviderSource.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/ReleaseWaiter.h"
#include "platform/SerialQueue.h"
#include "platform/pipewire/PipeWireCameraSystem.h"
#include "platform/pipewire/PipeWireVirtualCameraHost.h"

int main() {
    using namespace velmora;

    cameraext::InstanceLock instance;
    std::string lockError;
    switch (instance.acquire(cameraext::InstanceLock::defaultPath(), &lockError)) {
        case cameraext::InstanceLock::Outcome::Acquired:
            break;
        case cameraext::InstanceLock::Outcome::HeldElsewhere:
            platform::Log::defaultLog(
                "Velmora: a camera daemon is already running for this user; exiting");
            return 0;
        case cameraext::InstanceLock::Outcome::Unavailable:
            // Serving the camera matters more than guarding against a second daemon.
            platform::Log::defaultLog("Velmora: cannot take the instance lock (" + lockError +
                                      "); running without it");
            break;
    }

    // Blocked before any thread starts, so every thread inherits the mask and the two signals
    // reach only the sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    for (const std::string& line : AppGroup::tidyContainer()) {
        platform::Log::defaultLog("Velmora: " + line);
    }
    if (const auto& suite = AppGroup::defaults()) {
        // The library never logs; a settings file that is no store of ours is worth one line.
        suite->onUnreadable([](const std::string& problem) {
            platform::Log::defaultLog("Velmora: ignoring the shared settings: " + problem);
        });
    }

    // Declared first so that it outlives the devices the provider publishes on it.
    platform::PipeWireVirtualCameraHost host;

    cameraext::VelmoraProviderSource::Dependencies dependencies;
    dependencies.device.producer.cameras = std::make_shared<platform::PipeWireCameraSystem>();
    auto provider = cameraext::VelmoraProviderSource::create(host, std::move(dependencies));

    platform::SerialQueue sessionQueue("com.qelvarn.velmora.cameraext.session");
    const char* busAddress = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    auto session = std::make_unique<cameraext::SessionBusWatch>(
        busAddress != nullptr ? busAddress : "", sessionQueue, [] {
            platform::Log::defaultLog(
                "Velmora: the session bus is gone; the session has ended, "
                "so the camera daemon exits");
            ::kill(::getpid(), SIGTERM);
        });
    session->start(std::chrono::seconds(10));

    int received = 0;
    while (sigwait(&stopSignals, &received) != 0) {
    }
    sessionQueue.sync([&] { session.reset(); });

    // Withdraws the camera and joins the provider's queues before the host goes: work on them may
    // hold the provider a moment longer, so wait until it is gone.
    {
        platform::ReleaseWaiter providerGone;
        providerGone.watch(provider);
        provider.reset();
    }
    return 0;
}
