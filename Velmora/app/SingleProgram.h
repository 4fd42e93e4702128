#pragma once

#include <QObject>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "platform/ProgramInstance.h"

namespace velmora {

class MainQueue;

// One tray program per user session. Before anything of the program is made, start() claims it:
// the first start runs; a later one asks the running program to open its panel and ends. A
// running program answers only once its launch is done (serve()), so while it is still launching
// (an alert of the launch may show) or quitting (it moved itself, and the moved copy is the later
// start), a later start tries again every kRetryDelay, kTries times: it runs once the other has
// gone, and gives up when the other never answers. Where no private folder holds the lock, the
// program runs unchecked and logs why.
//
// The running program never waits for a later start: it accepts and reads each one as it becomes
// ready, so a peer that connects and says nothing holds up neither the program nor the starts
// after it; such a peer is dropped after kRequestTimeout, and the oldest of kMaxPending silent
// peers makes room for a newer one. When the descriptors run out, the connection that waits is
// closed unanswered and no connection is accepted for kPause (logged once until one is accepted
// again), so the program never spins on a connection it cannot take.
//
// start() on the main thread before the QApplication; serve() on the main thread's event loop,
// whose waits run on the main queue's clock.
class SingleProgram {
public:
    enum class Start {
        Run,         // this is the program
        HandedOver,  // the running program opens its panel; this start ends
        NoAnswer,    // another program holds the lock but never answered; this start ends
    };

    static constexpr auto kRetryDelay = std::chrono::milliseconds(100);
    static constexpr int kTries = 50;
    // How long a later start waits for the running program's answer, and the running program for
    // a later start's request.
    static constexpr auto kRequestTimeout = std::chrono::milliseconds(1000);
    static constexpr std::size_t kMaxPending = 8;
    static constexpr auto kPause = std::chrono::milliseconds(1000);
    // The one request: open the panel.
    static constexpr const char* kOpenPanel = "open-panel";

    explicit SingleProgram(platform::ProgramInstance instance = platform::ProgramInstance(
                               platform::ProgramInstance::defaultFolder(), "app"));
    ~SingleProgram();

    SingleProgram(const SingleProgram&) = delete;
    SingleProgram& operator=(const SingleProgram&) = delete;

    // pause waits between two tries (kRetryDelay in the program).
    [[nodiscard]] Start start(const std::function<void()>& pause);
    // Answers later starts while the returned object lives, calling openPanel for each; null
    // unless start() gave Run and the socket listens. Drop it before the queue and the
    // QApplication.
    [[nodiscard]] std::unique_ptr<QObject> serve(MainQueue& queue, std::function<void()> openPanel);

private:
    platform::ProgramInstance instance_;
    bool claimed_ = false;
};

}  // namespace velmora
