#include "Velmora/app/QuitOnSignals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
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

}  // namespace
}  // namespace velmora
