#pragma once

#include <QSocketNotifier>

#include <chrono>
#include <functional>
#include <memory>

#include "platform/ProgramInstance.h"

namespace velmora {

// One tray program per user session. Before anything of the program is made, start() claims it:
// the first start runs; a later one asks the running program to open its panel and ends. A
// running program answers only once its launch is done (serve()), so while it is still launching
// (an alert of the launch may show) or quitting (it moved itself, and the moved copy is the later
// start), a later start tries again every kRetryDelay, kTries times: it runs once the other has
// gone, and gives up when the other never answers. Where no private folder holds the lock, the
// program runs unchecked and logs why.
//
// start() on the main thread before the QApplication; serve() on the main thread's event loop.
class SingleProgram {
public:
    enum class Start {
        Run,         // this is the program
        HandedOver,  // the running program opens its panel; this start ends
        NoAnswer,    // another program holds the lock but never answered; this start ends
    };

    static constexpr auto kRetryDelay = std::chrono::milliseconds(100);
    static constexpr int kTries = 50;
    // The one request: open the panel.
    static constexpr const char* kOpenPanel = "open-panel";

    explicit SingleProgram(platform::ProgramInstance instance = platform::ProgramInstance(
                               platform::ProgramInstance::defaultFolder(), "app"));
    ~SingleProgram();

    SingleProgram(const SingleProgram&) = delete;
    SingleProgram& operator=(const SingleProgram&) = delete;

    // pause waits between two tries (kRetryDelay in the program).
    [[nodiscard]] Start start(const std::function<void()>& pause);
    // Answers later starts while the returned watch lives, calling openPanel for each; null
    // unless start() gave Run and the socket listens. Drop it before the QApplication.
    [[nodiscard]] std::unique_ptr<QSocketNotifier> serve(std::function<void()> openPanel);

private:
    platform::ProgramInstance instance_;
    bool claimed_ = false;
    std::function<void()> openPanel_;
};

}  // namespace velmora
