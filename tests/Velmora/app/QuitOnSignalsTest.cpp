#include "Velmora/app/QuitOnSignals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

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
        QTimer::singleShot(10000, [] { QCoreApplication::exit(99); });
        EXPECT_EQ(QCoreApplication::exec(), 0) << signal;
        EXPECT_EQ(quit.received(), signal);
    }
}

// An alert's own loop ends as well, so no state of the program holds a quit signal back; a loop
// the program would start after it ends at once.
TEST(QuitOnSignalsTest, ASignalEndsAModalLoopAndTheLaunchAfterIt) {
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

}  // namespace
}  // namespace velmora
