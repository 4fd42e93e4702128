#pragma once

// Runs the application's event loop in a test with a deadline that belongs to the test alone.
//
// A guard made with QTimer::singleShot and no receiver outlives the test that made it: in a
// program that runs every test in one process, it fires during a later test's loop and ends it
// with the guard's code. This guard is a timer on the stack, gone when the loop returns, and a
// quit still queued for the application is taken back before the next test can meet it.

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <chrono>

namespace velmora::test {

// QCoreApplication::exec() until something ends it; past the deadline the loop ends with
// timedOutCode, which a test then reports as its failure.
inline int execWithin(std::chrono::milliseconds deadline, int timedOutCode = 99) {
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout,
                     [timedOutCode] { QCoreApplication::exit(timedOutCode); });
    guard.start(deadline);
    const int rc = QCoreApplication::exec();
    guard.stop();
    QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::Quit);
    return rc;
}

}  // namespace velmora::test
