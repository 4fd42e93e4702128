#pragma once

#include <QSocketNotifier>

#include <memory>

namespace velmora {

// Turns SIGTERM and SIGINT into a clean end of the Qt event loop: while it lives, those signals
// are blocked for the process and read from a signalfd on the main thread, which then calls
// QCoreApplication::quit(), so the program's termination step runs on the main thread as for any
// other quit.
//
// Create it on the main thread before any other thread starts (threads inherit the blocked
// signals, and Qt starts some while it sets the application up); start() once the
// QCoreApplication exists.
class QuitOnSignals {
public:
    QuitOnSignals();
    ~QuitOnSignals();

    // Begins reading the signals on the main thread's event loop.
    void start();

    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;

    // The signal that ended the loop; 0 while none has.
    [[nodiscard]] int received() const { return received_; }

private:
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    int received_ = 0;
};

}  // namespace velmora
