#include "Velmora/app/QuitOnSignals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>

#include "tests/support/ScopedEventLoop.h"

namespace velmora {
namespace {

// A quit signal sent to the main thread ends its event loop normally, so that what follows the
// loop (the termination step) runs.
TEST(QuitOnSignalsTest, TermAndIntEndTheEventLoopCleanly) {
    for (const int signal : {SIGTERM, SIGINT}) {
        QuitOnSignals quit;
        quit.start();
        QTimer::singleShot(0, [signal] { ::raise(signal); });
        // A loop that the signal does not end fails the test here, instead of hanging.
        EXPECT_EQ(test::execWithin(std::chrono::seconds(10)), 0) << signal;
        EXPECT_EQ(quit.received(), signal);
    }
}

// An alert's own loop ends as well, so no state of the program holds a quit signal back; a loop
// the program would start after it ends at once.
TEST(QuitOnSignalsTest, ASignalEndsAModalLoopAndTheLaunchAfterIt) {
    // A quit asked for outside the application's loop (by a test before this one) ends every
    // loop until the application's loop runs: run it once so the alert starts clean.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    QuitOnSignals quit;
    quit.start();
    QEventLoop alert;
    QTimer::singleShot(0, [] { ::raise(SIGTERM); });
    QTimer::singleShot(10000, &alert, [&] { alert.exit(99); });
    EXPECT_EQ(alert.exec(), 0);
    EXPECT_TRUE(quit.quitRequested());
    QEventLoop next;
    QTimer::singleShot(10000, &next, [&] { next.exit(99); });
    EXPECT_NE(next.exec(), 99) << "ended at once";
    // The application's loop starts afresh, as for the tests after this one.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

// Once it ends, the signals are as it found them: a program the process starts afterwards (it
// inherits the blocked signals) still ends on SIGTERM, and a signal that was blocked before stays
// blocked.
TEST(QuitOnSignalsTest, ItsEndRestoresTheBlockedSignalsItFound) {
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &usr1, &before);
    {
        QuitOnSignals quit;
        quit.start();
        ::raise(SIGTERM);  // left unread in the signal descriptor
    }
    sigset_t after;
    pthread_sigmask(SIG_SETMASK, &before, &after);
    EXPECT_FALSE(sigismember(&after, SIGTERM));
    EXPECT_FALSE(sigismember(&after, SIGINT));
    EXPECT_TRUE(sigismember(&after, SIGUSR1));
}

}  // namespace
}  // namespace velmora
