#include "Velmora/app/AppRoot.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QTest>

#include <cstdlib>
#include <filesystem>

#include "Velmora/runtime/LoginWakeObserver.h"
#include "platform/Defaults.h"
#include "tests/Velmora/support/PrivateSessionBus.h"

namespace velmora {
namespace {

// The program sees the system wake from sleep (logind's PrepareForSleep(false) on the system
// bus), so that the camera source recovers its camera then.
TEST(AppRootTest, TheModelFollowsTheSystemsWakesFromLogind) {
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.started());
    // The program's system bus is the private one, where the test plays logind.
    auto logind = QDBusConnection::connectToBus(bus.address(), QStringLiteral("fake-logind"));
    ASSERT_TRUE(logind.registerService(LoginWakeObserver::kService));
    {
        AppRoot root(QDBusConnection::connectToBus(bus.address(), QStringLiteral("app-system")));
        EXPECT_EQ(root.wakeObserver(), nullptr) << "nothing before the model";
        root.buildModel();
        ASSERT_NE(root.wakeObserver(), nullptr);
        int wakes = 0;
        const auto token = root.wakeObserver()->addObserver([&] { ++wakes; });
        auto signal =
            QDBusMessage::createSignal(LoginWakeObserver::kPath, LoginWakeObserver::kInterface,
                                       QStringLiteral("PrepareForSleep"));
        signal << false;
        ASSERT_TRUE(logind.send(signal));
        EXPECT_TRUE(QTest::qWaitFor([&] { return wakes > 0; }, 5000));
        root.wakeObserver()->removeObserver(token);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
    QDBusConnection::disconnectFromBus(QStringLiteral("app-system"));
}

// A defaults file that cannot be read (here a folder where the file belongs) reads as empty, so
// the setup guide shows again: the log tells which file was skipped.
TEST(AppRootTest, AnUnreadableDefaultsFileIsLogged) {
    AppRoot root;
    ASSERT_NE(root.userDefaults(), nullptr);
    const std::filesystem::path file = root.userDefaults()->file();
    std::filesystem::create_directories(file);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(root.userDefaults()->boolValue("didCompleteOnboarding"));
    const std::string log = testing::internal::GetCapturedStderr();
    std::filesystem::remove(file);
    EXPECT_NE(log.find(file.filename().string()), std::string::npos) << log;
}

}  // namespace
}  // namespace velmora
