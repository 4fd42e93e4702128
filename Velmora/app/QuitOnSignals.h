#pragma once

#include <signal.h>

#include <QSocketNotifier>

#include <memory>

namespace velmora {

// Turns SIGTERM and SIGINT into a clean end of the program: while it lives, those signals are
// blocked for the process and read from a signalfd on the main thread, which then ends every
// event loop the main thread runs, a modal alert's as well as the application's, so the
// program's termination step runs on the main thread as for any other quit. The program's own
// Quit ends it the same way (requestQuit). A quit that comes before the application's event loop
// runs (during an alert of the launch) is remembered: the launch stops and the loop never starts.
//
// Create it on the main thread before any other thread starts (threads inherit the blocked
// signals, and Qt starts some while it sets the application up); start() once the
// QCoreApplication exists. Its end drops the signals it has not read and unblocks them again on
// that thread, as they were before.
class QuitOnSignals {
public:
    QuitOnSignals();
    ~QuitOnSignals();

    // Begins reading the signals on the main thread's event loop.
    void start();

    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;

    // Ends every event loop of the main thread now and those it would start later, until the
    // application's own loop: QCoreApplication::exit, which unlike quit() neither waits for the
    // application's loop nor lets an open window refuse to close.
    void requestQuit();
    // Whether the program is quitting: a signal came or requestQuit was called.
    [[nodiscard]] bool quitRequested() const { return quitRequested_; }
    // The signal that ended the loop; 0 while none has.
    [[nodiscard]] int received() const { return received_; }

private:
    sigset_t previous_{};
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    int received_ = 0;
    bool quitRequested_ = false;
};

}  // namespace velmora
