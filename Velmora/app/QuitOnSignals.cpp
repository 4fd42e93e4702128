/*
 * Blocks SIGTERM and SIGINT for the calling thread and reads them from a non-blocking signalfd. A
 * QSocketNotifier on the main event loop turns a read signal into requestQuit. The destructor
 * drains and closes the descriptor, then restores the saved mask.
 */
#include "Velmora/app/QuitOnSignals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QCoreApplication>

#include <cerrno>

namespace velmora {

namespace {

sigset_t quitSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

}  // namespace

QuitOnSignals::QuitOnSignals() {
    const sigset_t set = quitSignals();
    // The old mask goes into previous_, so that both the failure path and the destructor can
    // restore it exactly.
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
    fd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd_ < 0) {
        // Without the descriptor the signals keep their default action.
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
}

void QuitOnSignals::start() {
    if (fd_ < 0 || notifier_) {
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
        signalfd_siginfo info{};
        // Each activation drains every queued signal, and the loop ends when read comes back
        // short. Only the first signal's number is kept in received_.
        while (::read(fd_, &info, sizeof info) == ssize_t(sizeof info)) {
            if (received_ == 0) {
                received_ = int(info.ssi_signo);
            }
        }
        if (received_ != 0) {
            requestQuit();
        }
    });
}

void QuitOnSignals::requestQuit() {
    quitRequested_ = true;
    QCoreApplication::exit(0);
}

QuitOnSignals::~QuitOnSignals() {
    notifier_.reset();
    if (fd_ < 0) {
        return;
    }
    // A signal still pending would take its default action once unblocked.
    signalfd_siginfo info{};
    while (::read(fd_, &info, sizeof info) == ssize_t(sizeof info)) {
    }
    ::close(fd_);
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace velmora
