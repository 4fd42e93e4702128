/*
 * Tests LoginWakeObserver on a private session bus. One named connection owns logind's service
 * name, and a second connection that owns no name sends the same signal. Observers added with
 * addObserver are called only for PrepareForSleep(false) from the owner of that name. They are not
 * called after their token is removed, and a bus that cannot be reached still yields a token.
 */
#include "Velmora/runtime/LoginWakeObserver.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusMessage>

#include <chrono>
#include <functional>

#include "tests/Velmora/support/PrivateSessionBus.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;

// Pumps the event loop until cond holds or five seconds pass.
bool pumpUntil(const std::function<bool()>& cond) {
    // Polls cond between event-processing slices of up to 20 ms. It returns cond's last value, so
    // a timeout gives false.
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!cond() && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return cond();
}

void emitPrepareForSleep(QDBusConnection& from, bool sleeping) {
    auto signal = QDBusMessage::createSignal(LoginWakeObserver::kPath,
                                             LoginWakeObserver::kInterface, "PrepareForSleep");
    signal << sleeping;
    ASSERT_TRUE(from.send(signal));
}

TEST(LoginWakeObserverTest, WakesOnlyOnResumeFromLogindAndStopsWhenRemoved) {
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.started());
    auto logind = QDBusConnection::connectToBus(bus.address(), "fake-logind");
    auto impostor = QDBusConnection::connectToBus(bus.address(), "impostor");
    ASSERT_TRUE(logind.isConnected());
    ASSERT_TRUE(logind.registerService(LoginWakeObserver::kService));

    int wakes = 0;
    {
        LoginWakeObserver observer(QDBusConnection::connectToBus(bus.address(), "observer"));
        const auto token = observer.addObserver([&] { ++wakes; });

        // Going to sleep and a signal from anyone but logind do nothing; the resume wakes.
        emitPrepareForSleep(logind, true);
        // The impostor owns no name, so its resume signal must be ignored.
        emitPrepareForSleep(impostor, false);
        emitPrepareForSleep(logind, false);
        ASSERT_TRUE(pumpUntil([&] { return wakes > 0; }));
        // The extra 200 ms of pumping gives a late or duplicate call time to arrive before the
        // count is checked.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
        EXPECT_EQ(wakes, 1);

        // After removal, a genuine resume from logind must no longer reach the callback.
        observer.removeObserver(token);
        emitPrepareForSleep(logind, false);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
        EXPECT_EQ(wakes, 1);
    }
    // The named connections are dropped only after the observer's scope has ended.
    QDBusConnection::disconnectFromBus("observer");
    QDBusConnection::disconnectFromBus("impostor");
    QDBusConnection::disconnectFromBus("fake-logind");
}

TEST(LoginWakeObserverTest, NoBusMeansNoWakeAndNoFailure) {
    LoginWakeObserver observer(
        QDBusConnection::connectToBus(QString("unix:path=/nonexistent"), "none"));
    // Even with a failed connection, addObserver returns a nonzero token, so callers need no
    // special case.
    EXPECT_NE(observer.addObserver([] {}), 0U);
}

}  // namespace
}  // namespace velmora
