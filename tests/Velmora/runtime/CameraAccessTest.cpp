/*
 * Tests CameraAccess on its two paths. Outside a sandbox, the status follows the camera system's
 * own authorization, and a privacy panel command can be launched. Inside a sandbox, a fake desktop
 * portal on a private session bus answers each request. An answer from the camera system changes
 * the status only after work posted to the main queue runs, so the tests drive MainQueue by hand
 * on a virtual clock. knownPrivacyPanel is checked as a plain function of the desktop name and a
 * program lookup.
 */
#include "Velmora/runtime/CameraAccess.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QTest>

#include <memory>
#include <vector>

#include "Velmora/runtime/MainQueue.h"
#include "tests/Velmora/support/PrivateSessionBus.h"
#include "tests/support/FakeCameraSystem.h"
#include "tests/support/VirtualClock.h"

namespace velmora {
namespace {

using Status = CameraAccess::Status;

// Each row pairs a desktop name with whether the lookup finds gnome-control-center. "ubuntu:GNOME"
// and lowercase "gnome" are offered like "GNOME", but "GNOME-Flashback", "KDE" and the empty name
// are not, even with the program installed.
TEST(CameraAccessTest, OnlyAKnownInstalledPanelIsOffered) {
    // Stands in for a search of the path: only gnome-control-center resolves, to a fixed location,
    // and any other name gives no path.
    const auto installed = [](const QString& name) {
        return name == QLatin1String("gnome-control-center")
                   ? QStringLiteral("/usr/bin/gnome-control-center")
                   : QString();
    };
    const auto none = [](const QString&) { return QString(); };
    struct Case {
        const char* desktop;
        bool gnomeInstalled;
        bool offered;
    };
    const Case cases[] = {
        {"GNOME", true, true},           {"ubuntu:GNOME", true, true}, {"gnome", true, true},
        {"GNOME", false, false},         {"KDE", true, false},         {"", true, false},
        {"GNOME-Flashback", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desktop);
        // Both lambdas are wrapped in std::function so that the two branches of the conditional
        // have one type.
        const auto panel = CameraAccess::knownPrivacyPanel(
            QString::fromLatin1(c.desktop),
            c.gnomeInstalled ? std::function(installed) : std::function(none));
        // ASSERT ends the test at a mismatch. A panel that is found must run the resolved program
        // with the single argument "camera".
        ASSERT_EQ(panel.has_value(), c.offered);
        if (panel) {
            EXPECT_EQ(panel->program, "/usr/bin/gnome-control-center");
            EXPECT_EQ(panel->arguments, QStringList{"camera"});
        }
    }
}

// Outside a sandbox the status mirrors the fake camera system. openPrivacySettings hands the
// configured command to config.launch, which records it here instead of starting a process.
TEST(CameraAccessTest, OutsideASandboxAccessIsPipeWireAnswering) {
    auto clock = std::make_shared<platform::VirtualClock>();
    MainQueue main(clock);
    auto cameras = std::make_shared<test::FakeCameraSystem>();
    cameras->setAuthorization(platform::CameraAuthorization::Denied);
    std::vector<CameraAccess::Command> launched;
    CameraAccess::Config config;
    config.isSandboxed = [] { return false; };
    config.privacyPanel = [] {
        return std::optional(CameraAccess::Command{"/usr/bin/panel", {"camera"}});
    };
    config.launch = [&](const CameraAccess::Command& command) {
        launched.push_back(command);
        return true;
    };
    CameraAccess access(cameras, main, config);
    EXPECT_EQ(access.status(), Status::denied);
    EXPECT_TRUE(access.openPrivacySettings());
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].program, "/usr/bin/panel");

    // refresh rereads the authorization at once, with no trip through the main queue.
    cameras->setAuthorization(platform::CameraAuthorization::NotDetermined);
    access.refresh();
    EXPECT_EQ(access.status(), Status::notDetermined);
    access.request();
    // answerAccess reports that a request was pending. The answer itself leaves the status
    // untouched until the posted reread runs.
    ASSERT_TRUE(cameras->answerAccess(true));
    EXPECT_EQ(access.status(), Status::notDetermined) << "read again on the main queue";
    // runDue runs the work posted for the answer, and only then does the status read authorized.
    main.runDue();
    EXPECT_EQ(access.status(), Status::authorized);
}

// The desktop portal's Camera interface: answers AccessCamera with the request object its token
// names, then sends that object's Response with `response`.
class FakeCameraPortal : public QDBusVirtualObject {
public:
    // The introspection data is empty because the client under test only calls the method.
    QString introspect(const QString&) const override { return {}; }

    // Messages for any other member are refused by returning false. Each AccessCamera call is
    // counted.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QLatin1String("AccessCamera")) {
            return false;
        }
        ++calls;
        const auto options = qdbus_cast<QVariantMap>(message.arguments().value(0));
        // The request path is built from the caller's unique bus name, with its leading colon
        // dropped and dots turned into underscores, followed by the handle_token option. For
        // example, sender ":1.42" with token "t" gives ".../request/1_42/t".
        QString sender = message.service().mid(1);
        sender.replace('.', '_');
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                 .arg(sender, options.value("handle_token").toString());
        // The method reply with the path goes out first, then the Response signal on the same
        // path, carrying `response` and an empty results map.
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(path))));
        auto signal =
            QDBusMessage::createSignal(path, "org.freedesktop.portal.Request", "Response");
        signal << response << QVariantMap();
        connection.send(signal);
        return true;
    }

    uint response = 0;
    int calls = 0;
};

// Inside a sandbox no panel is offered, and the fake camera system's state does not grant access.
// Each request goes to the fake portal, and the portal's response code sets the status, per the
// table: 0 authorized, 1 denied, 2 restricted.
TEST(CameraAccessTest, InASandboxThePortalDecides) {
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.started());
    FakeCameraPortal portal;
    // A named connection of its own plays the portal. It owns the portal's object path and
    // well-known name on the private bus.
    auto connection = QDBusConnection::connectToBus(bus.address(), "fake-portal");
    ASSERT_TRUE(connection.registerVirtualObject("/org/freedesktop/portal/desktop", &portal,
                                                 QDBusConnection::SingleNode));
    ASSERT_TRUE(connection.registerService("org.freedesktop.portal.Desktop"));

    auto clock = std::make_shared<platform::VirtualClock>();
    MainQueue main(clock);
    auto cameras = std::make_shared<test::FakeCameraSystem>();
    CameraAccess::Config config;
    config.isSandboxed = [] { return true; };
    config.portalBusAddress = bus.address();
    config.privacyPanel = [] { return std::optional<CameraAccess::Command>(); };
    CameraAccess access(cameras, main, config);
    EXPECT_EQ(access.status(), Status::notDetermined) << "PipeWire answering grants nothing here";
    EXPECT_FALSE(access.privacyPanelKnown());
    EXPECT_FALSE(access.openPrivacySettings());

    struct Case {
        uint response;
        Status status;
    };
    // The rows run in order on one CameraAccess. Each row's status differs from the one before,
    // starting from notDetermined, so no row can pass before its own reply arrives.
    for (const Case& c :
         {Case{1, Status::denied}, Case{0, Status::authorized}, Case{2, Status::restricted}}) {
        SCOPED_TRACE(c.response);
        portal.response = c.response;
        const int before = portal.calls;
        access.request();
        // The portal's reply comes through the event loop, so qWaitFor pumps it for up to 10 s
        // until the status matches.
        EXPECT_TRUE(QTest::qWaitFor([&] { return access.status() == c.status; }, 10000));
        // Each request makes exactly one AccessCamera call.
        EXPECT_EQ(portal.calls, before + 1);
    }
    // Drops the object and the named connection so that the name is free for a later test.
    connection.unregisterObject("/org/freedesktop/portal/desktop");
    QDBusConnection::disconnectFromBus("fake-portal");
}

}  // namespace
}  // namespace velmora
