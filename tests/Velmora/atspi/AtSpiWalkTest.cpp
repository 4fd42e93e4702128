// The real program under a screen reader's hands: the installed `velmora` on a private X server
// with the test camera, an accessibility bus of the test's own, and a client that finds controls
// by accessible name and role over AT-SPI and uses their actions alone, never the mouse or the
// keyboard. It walks the setup guide to its end and then the main road: a clip recorded, looped
// from the studio, live again, the settings and back, and the analytics switch turned off and
// found off after a restart. Run under xvfb-run and
// scripts/with-pipewire.sh (see tests/CMakeLists.txt); without them, the bus launcher or
// VELMORA_BUNDLE the test skips, and under CI=true it fails.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Velmora/extension/DetachedDaemon.h"
#include "Velmora/extension/ExtensionInstaller.h"
#include "VelmoraShared/SharedState.h"
#include "platform/Defaults.h"
#include "platform/XdgPaths.h"
#include "tests/Velmora/support/AtSpiClient.h"
#include "tests/Velmora/support/PrivateSessionBus.h"
#include "tests/support/PipeWireTestSupport.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::AtSpiElement;
using test::Process;
using namespace std::chrono_literals;

// Generous: the program, the camera daemon and the loop's rendering share two loaded cores.
constexpr auto kStepDeadline = 30s;
constexpr auto kSaveDeadline = 90s;
constexpr const char* kButton = "push button";

// Where Debian puts the launcher of the accessibility bus.
std::optional<std::string> busLauncher() {
    for (const char* path :
         {"/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher"}) {
        if (::access(path, X_OK) == 0) {
            return path;
        }
    }
    return std::nullopt;
}

// Ends the camera daemon the program started on its own when the test ends, by its record.
class OwnDaemonCleanup {
public:
    OwnDaemonCleanup() = default;
    ~OwnDaemonCleanup() { EXPECT_TRUE(daemon_.stop()) << "the camera daemon did not stop"; }
    OwnDaemonCleanup(const OwnDaemonCleanup&) = delete;
    OwnDaemonCleanup& operator=(const OwnDaemonCleanup&) = delete;

private:
    DetachedDaemon daemon_{platform::XdgPaths::stateHome() / "velmora" / "cameraext.pid"};
};

class AtSpiWalkTest : public testing::Test {
protected:
    // The program's accessible application, found again each time: its windows come and go.
    [[nodiscard]] std::optional<AtSpiElement> application() const {
        return program_ ? test::accessibleApplication(program_->pid()) : std::nullopt;
    }

    // The showing element of that name and role, once it shows; a failure says what shows.
    std::optional<AtSpiElement> waitShown(const std::string& name, const std::string& role = {},
                                          std::chrono::milliseconds deadline = kStepDeadline) {
        return waitShownIf(
            '"' + name + '"',
            [&](const AtSpiElement& element) {
                return element.name() == name && (role.empty() || element.role() == role);
            },
            deadline);
    }

    // The first showing element that `matches`, once one shows; a failure names `what` and says
    // what shows.
    std::optional<AtSpiElement> waitShownIf(const std::string& what,
                                            const std::function<bool(const AtSpiElement&)>& matches,
                                            std::chrono::milliseconds deadline = kStepDeadline) {
        std::optional<AtSpiElement> found;
        const bool shown = test::waitFor(
            [&] {
                if (const auto app = application()) {
                    found = app->findIf(matches);
                }
                if (!found) {
                    std::this_thread::sleep_for(50ms);  // between looks: each one walks the tree
                }
                return found.has_value();
            },
            deadline);
        if (!shown) {
            std::string showing;
            if (const auto app = application()) {
                for (const std::string& line : app->describeShowing()) {
                    showing += "\n  " + line;
                }
            }
            ADD_FAILURE() << what << " never showed; showing:" << showing;
        }
        return found;
    }

    // Presses the button of that name (in that role, any when empty) with the accessible Press
    // action, once it shows enabled.
    [[nodiscard]] bool press(const std::string& name, const std::string& role = kButton) {
        const auto button =
            waitShownIf('"' + name + "\" enabled", [&](const AtSpiElement& element) {
                return element.name() == name && (role.empty() || element.role() == role) &&
                       element.hasState("enabled");
            });
        if (!button) {
            return false;
        }
        const bool pressed = button->perform("Press");
        EXPECT_TRUE(pressed) << '"' << name << "\" offers no Press action";
        return pressed;
    }

    // The element of that name and role, stepping the page's scroll bar down until it shows.
    std::optional<AtSpiElement> scrollToShow(const std::string& name, const std::string& role) {
        const auto bar = waitShown("", "scroll bar");
        for (int step = 0; bar && step < 20; ++step) {
            const auto app = application();
            if (auto found = app ? app->find(name, role) : std::nullopt) {
                return found;
            }
            EXPECT_TRUE(bar->perform("Increase")) << "the scroll bar offers no Increase action";
            std::this_thread::sleep_for(100ms);  // the page moves on the program's next frame
        }
        return waitShown(name, role);
    }

    // The panel on home: a second start of the program opens the running one's panel.
    [[nodiscard]] bool openPanelOnHome() {
        if (const auto app = application(); app && app->find("Record", kButton)) {
            return true;
        }
        Process second({program_path_.string()});
        int status = -1;
        EXPECT_TRUE(test::waitForExit(second, &status, kStepDeadline)) << "the second start stays";
        return waitShown("Record", kButton).has_value();
    }

    // In the order they start; they end the other way round, the program first.
    std::optional<test::PrivateSessionBus> session_;
    std::optional<Process> launcher_;
    std::optional<test::TestCamera> camera_;
    std::optional<OwnDaemonCleanup> daemon_;
    fs::path program_path_;
    std::optional<Process> program_;
};

TEST_F(AtSpiWalkTest, ScreenReaderPressesWalkTheSetupGuideAndTheMainRoad) {
    VELMORA_REQUIRE_OR_SKIP(std::getenv("DISPLAY") != nullptr && busLauncher().has_value(),
                            "no X display or accessibility bus launcher",
                            "needs an X display (xvfb-run) and at-spi2-core");
    VELMORA_REQUIRE_PIPEWIRE("velmora-tests-probe");
    const char* built = std::getenv("VELMORA_BUNDLE");
    ASSERT_NE(built, nullptr) << "VELMORA_BUNDLE is not set";
    const fs::path bundle = test::sandbox() / "home" / "Applications" / "Velmora";
    fs::create_directories(bundle.parent_path());
    fs::copy(built, bundle, fs::copy_options::recursive);
    program_path_ = bundle / "bin" / "velmora";

    // A session of the test's own: no user manager (the program runs the camera daemon itself),
    // and the accessibility bus on it and on the X display, as a desktop session has them.
    session_.emplace(std::vector{test::PrivateSessionBus::failingSystemdManager()});
    ASSERT_TRUE(session_->started());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", session_->address().toUtf8().constData(), 1);
    launcher_.emplace(std::vector<std::string>{*busLauncher(), "--launch-immediately", "--a11y=1"},
                      Process::Ending::Stop);
    ASSERT_TRUE(launcher_->started());
    {
        // The client finds the bus once, so only once the launcher offers it.
        auto bus = QDBusConnection::connectToBus(session_->address(), QStringLiteral("atspi-wait"));
        EXPECT_TRUE(test::waitFor(
            [&] {
                return bus.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")).value();
            },
            kStepDeadline))
            << "the launcher never offered the accessibility bus";
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("atspi-wait"));
    ASSERT_TRUE(test::connectToAccessibilityBus()) << "no accessibility bus";
    const std::string cameraName = "velmora-atspi-camera-" + std::to_string(::getpid());
    camera_.emplace(std::vector<std::string>{"--name", cameraName, "--size", "1280x720"});
    ASSERT_TRUE(camera_->started());
    ASSERT_TRUE(test::waitForNode(cameraName)) << "the test camera never showed up";

    daemon_.emplace();
    // Qt's bridge to the bus, on without a screen reader's request.
    ::setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
    program_.emplace(std::vector<std::string>{program_path_.string()}, Process::Ending::Stop);
    ASSERT_TRUE(program_->started());
    ASSERT_TRUE(test::waitFor([&] { return application().has_value(); }, kStepDeadline))
        << "the program never came onto the accessibility bus";

    // The setup guide: the first start opens the panel on its welcome.
    ASSERT_TRUE(waitShown("Welcome to Velmora"));
    ASSERT_TRUE(press("Continue"));
    ASSERT_TRUE(waitShown("Allow camera access"));
    ASSERT_TRUE(press("Continue"));
    ASSERT_TRUE(waitShown("Install the camera"));
    test::AtSpiStateChanges enabledChanges("enabled");
    ASSERT_TRUE(press("Install camera extension"));
    // While the request is pending the footer's button holds, and says so.
    bool heldDisabled = false;
    (void)test::waitFor(
        [&] {
            const auto app = application();
            const auto next = app ? app->find("Continue", kButton) : std::nullopt;
            heldDisabled = next && !next->hasState("enabled") && !next->hasState("sensitive") &&
                           !next->hasState("focusable");
            return heldDisabled || !next;
        },
        kStepDeadline);
    EXPECT_TRUE(heldDisabled) << "the held \"Continue\" never reported itself disabled";
    EXPECT_TRUE(test::waitFor([&] { return enabledChanges.announced("Continue", false); }))
        << "the held \"Continue\" never announced that it is disabled";
    ASSERT_TRUE(
        test::waitFor([] { return test::graphHasNode(ExtensionInstaller::kVirtualCameraUniqueID); },
                      kStepDeadline))
        << "the camera was never published";
    // Installed, the guide moves on to its last step by itself.
    ASSERT_TRUE(waitShown("Pick Velmora in your call app"));
    ASSERT_TRUE(press("Get started"));
    ASSERT_TRUE(test::waitFor(
        [] {
            return platform::Defaults::open("com.qelvarn.velmora")
                ->boolValue("didCompleteOnboarding");
        },
        kStepDeadline))
        << "the guide never ended";

    // A clip recorded from home: the round button starts, and stops once it has run a while.
    ASSERT_TRUE(openPanelOnHome()) << "the panel never showed home";
    ASSERT_TRUE(press("Record"));
    ASSERT_TRUE(press("Start recording"));
    ASSERT_TRUE(waitShown("Stop & loop", kButton));
    // The timer's label, "m:ss", past two seconds.
    ASSERT_TRUE(waitShownIf("a timer past 0:02", [](const AtSpiElement& element) {
        const std::string text = element.name();
        return element.role() == "label" && text.size() == 4 && text[1] == ':' &&
               text.substr(2) >= "02" && text.substr(2) <= "59";
    }));
    ASSERT_TRUE(press("Stop & loop"));
    ASSERT_TRUE(waitShown("Switch to loop", kButton, kSaveDeadline))
        << "home never offered the recorded clip's loop";

    // To the loop from the studio; the switch closes the panel.
    ASSERT_TRUE(press("Switch to loop"));
    ASSERT_TRUE(press("Start loop"));
    ASSERT_TRUE(test::waitFor([] { return SharedState::read().mode == SharedState::Mode::Loop; },
                              kStepDeadline))
        << "the camera never went to the loop";

    // Back to live: home offers it, and the studio goes live at once.
    ASSERT_TRUE(openPanelOnHome()) << "the panel never showed home again";
    ASSERT_TRUE(press("Switch back to live camera"));
    ASSERT_TRUE(press("Go live now"));
    ASSERT_TRUE(test::waitFor(
        [] { return SharedState::read().mode == SharedState::Mode::Passthrough; }, kStepDeadline))
        << "the camera never went live";

    // The settings and back home.
    ASSERT_TRUE(openPanelOnHome()) << "the panel never showed home after going live";
    EXPECT_TRUE(waitShown("Switch to loop", kButton)) << "home still offers to go live";
    ASSERT_TRUE(press("Settings"));
    ASSERT_TRUE(waitShown("Settings", "heading"));
    ASSERT_TRUE(press("Back"));
    EXPECT_TRUE(waitShown("Record", kButton)) << "Back never returned home";

    // The clip's style from its menu: the badge opens it, and the first style that is not the
    // clip's own is chosen by its name; the badge then names it.
    ASSERT_TRUE(press("Change loop style", ""));
    const auto choice = waitShownIf("another loop style", [](const AtSpiElement& element) {
        return element.role() == "menu item" && element.hasState("enabled") &&
               (element.name() == "Simulated lag" || element.name() == "Ping-pong");
    });
    ASSERT_TRUE(choice);
    const std::string badge = choice->name() == "Simulated lag" ? "Lag" : "Ping-pong";
    ASSERT_TRUE(choice->perform("Press")) << '"' << choice->name() << "\" offers no Press action";
    EXPECT_TRUE(waitShown(badge, "label", kSaveDeadline)) << "the clip never took the new style";

    // The analytics switch turned off is stored, and still off after a restart.
    const std::string analytics = "Share anonymous usage analytics";
    ASSERT_TRUE(press("Settings"));
    const auto on = scrollToShow(analytics, "check box");
    ASSERT_TRUE(on);
    EXPECT_TRUE(on->hasState("checked")) << "analytics start on";
    ASSERT_TRUE(on->perform("Toggle"));
    const auto storedOff = [] {
        return platform::Defaults::open("com.qelvarn.velmora")->object("telemetryEnabled") ==
               nlohmann::json(false);
    };
    EXPECT_TRUE(test::waitFor(storedOff, kStepDeadline)) << "the switch never stored its value";
    EXPECT_EQ(program_->stop(), 0);
    program_.emplace(std::vector<std::string>{program_path_.string()}, Process::Ending::Stop);
    ASSERT_TRUE(program_->started());
    ASSERT_TRUE(test::waitFor([&] { return application().has_value(); }, kStepDeadline))
        << "the program never came back onto the accessibility bus";
    ASSERT_TRUE(openPanelOnHome()) << "the restarted program never showed home";
    ASSERT_TRUE(press("Settings"));
    const auto off = scrollToShow(analytics, "check box");
    ASSERT_TRUE(off);
    EXPECT_FALSE(off->hasState("checked")) << "analytics came back on after the restart";
    EXPECT_EQ(program_->stop(), 0);
}

}  // namespace
}  // namespace velmora
