// Scenes of the screenshot program: the setup guide, on a desktop and inside a sandbox.

#include "Velmora/ui/OnboardingModel.h"
#include "tools/screenshots/Screenshots.h"

namespace velmora::test {
namespace {

// The first run: each step, the install step in its main statuses and the approval guide alone.
TEST_F(Screenshots, Onboarding) {
    using Fake = FakeSystemExtensionService;
    auto* flow = &screens->onboarding();
    for (const auto& [appearance, suffix] : kAppearances) {
        palette()->setAppearance(appearance);
        if (hub->installer().status().kind() != ExtensionInstaller::Status::Kind::Idle) {
            // Back to "not installed" for the next appearance.
            hub->installer().deactivate();
            service->play(service->last(SystemExtensionRequestKind::deactivation)->id,
                          {Fake::Finish{SystemExtensionResult::completed}});
            hub->installer().requestQueue().sync([] {});
            settle();
        }
        QQuickItem* screen = loadOnboardingScreen();
        auto shot = [&](const char* name) { shootOnboarding(screen, name, suffix); };
        shot("0-welcome");
        QMetaObject::invokeMethod(flow, "pressFooter", Q_ARG(int, 0));
        sourceCameras->setAuthorization(platform::CameraAuthorization::Denied);
        QMetaObject::invokeMethod(flow, "refreshCamera");
        shot("1-camera-denied");
        sourceCameras->setAuthorization(platform::CameraAuthorization::Authorized);
        QMetaObject::invokeMethod(flow, "refreshCamera");
        shot("1-camera-granted");
        QMetaObject::invokeMethod(flow, "pressFooter", Q_ARG(int, 1));
        shot("2-install");
        QMetaObject::invokeMethod(flow, "perform", Q_ARG(QString, QStringLiteral("install")));
        advance(std::chrono::seconds(11));
        shot("2-requesting-slow");
        answerActivation({Fake::Approval{}});
        shot("2-needs-approval");
        answerActivation({Fake::Fail{Fake::error(SystemExtensionErrorCode::validationFailed,
                                                 "The camera extension could not be staged")}});
        shot("2-failed");
        QMetaObject::invokeMethod(flow, "perform", Q_ARG(QString, QStringLiteral("retry")));
        answerActivation({Fake::Finish{SystemExtensionResult::willCompleteAfterReboot}});
        shot("2-restart");
        // The step waits for the restart and polls no more. After it, the program opens again
        // and the guide starts over: the install step finds the camera installed and moves on
        // to the last step by itself.
        published = true;
        hub->installer().clearRestartPendingIfPublished();
        QMetaObject::invokeMethod(flow, "start");
        QMetaObject::invokeMethod(flow, "pressFooter", Q_ARG(int, 0));
        QMetaObject::invokeMethod(flow, "pressFooter", Q_ARG(int, 1));
        shot("2-installed");
        advance(std::chrono::seconds(1));
        ASSERT_EQ(flow->property("step").toInt(), 3);
        shot("3-pick-camera");
        published = false;
        window_.reset();

        QQuickItem* frame = load(QStringLiteral(
            "Rectangle { color: Colors.panelBackground; implicitWidth: 312; implicitHeight: 200; "
            "property alias step: guide.step; "
            "ApprovalGuide { id: guide; anchors.centerIn: parent; running: false } }"));
        QQuickItem* guide = frame;
        for (const int step : {0, 3, 5, 7}) {
            guide->setProperty("step", step);
            advance(std::chrono::milliseconds(600));
            shoot(guide,
                  QStringLiteral("approval-guide-%1%2").arg(step).arg(QLatin1String(suffix)));
        }
        window_.reset();
    }
}

// The setup guide's camera step inside a sandbox (Flatpak): the desktop portal decides, and a
// refusal points to the desktop's privacy settings. The portal cannot be reached here, which the
// guide shows as a refusal.
class SandboxedScreenshots : public Screenshots {
protected:
    SandboxedScreenshots() {
        cameraAccessConfig.isSandboxed = [] { return true; };
        cameraAccessConfig.portalBusAddress = QStringLiteral("unix:path=/nonexistent/bus");
        cameraAccessConfig.privacyPanel = [] {
            return std::optional(CameraAccess::Command{QStringLiteral("true"), {}});
        };
        cameraAccessConfig.launch = [](const CameraAccess::Command&) { return true; };
    }
};

TEST_F(SandboxedScreenshots, CameraStepInASandbox) {
    auto* flow = &screens->onboarding();
    QQuickItem* screen = loadOnboardingScreen();
    QMetaObject::invokeMethod(flow, "pressFooter", Q_ARG(int, 0));
    ASSERT_EQ(screens->cameraAccess().status(), CameraAccess::Status::notDetermined);
    auto shootBoth = [&](const char* name) {
        for (const auto& [appearance, suffix] : kAppearances) {
            palette()->setAppearance(appearance);
            shootOnboarding(screen, name, suffix);
        }
    };
    shootBoth("1-camera-sandboxed");
    QMetaObject::invokeMethod(flow, "perform", Q_ARG(QString, QStringLiteral("allowCamera")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return screens->cameraAccess().status() == CameraAccess::Status::restricted; },
        10000));
    shootBoth("1-camera-sandboxed-refused");
}

}  // namespace
}  // namespace velmora::test
