// Scenes of the screenshot program: the settings page, the camera daemon's section, the uninstaller
// and the update check.

#include <fstream>

#include "Velmora/extension/Uninstaller.h"
#include "Velmora/ui/UninstallerModel.h"
#include "VelmoraShared/ExtHeartbeat.h"
#include "tests/Velmora/support/FeedServer.h"
#include "tools/screenshots/Screenshots.h"

namespace velmora::test {
namespace {

// The settings page from top to bottom in one picture: the camera daemon installed with an
// older engine than the program carries (the engine-update card shows), a customised shortcut,
// the lag options open; then the same page while a shortcut is being recorded.
TEST_F(Screenshots, SettingsPage) {
    modelDefaults->set(LiveFXSettings::kLoopStyleKey, "lag");
    state->hotkeys().setBinding(HotkeyBinding{40, 0x1800, QStringLiteral("Ctrl+Alt+K")},
                                HotkeyAction::LagFX);
    state->liveFXSettings().setCameraName(QStringLiteral("Desk cam"));
    state->recorder().refreshCameras();
    hub->installer().refreshStatus();
    const auto poll = service->last(SystemExtensionRequestKind::properties);
    ASSERT_TRUE(poll.has_value());
    // Build 41 runs; the program carries 42 (the bundle's build is read when the model starts).
    service->play(poll->id, {FakeSystemExtensionService::Properties{{copyOf("41", true)}},
                             FakeSystemExtensionService::Finish{}});
    hub->installer().requestQueue().sync([] {});
    settleAll();

    QQuickItem* screen = loadSettingsScreen();
    ASSERT_NE(screen, nullptr);
    const auto shootWhole = [&](const QString& name) { shootSettingsPage(screen, name); };
    for (const auto& [appearance, suffix] : kAppearances) {
        palette()->setAppearance(appearance);
        state->hotkeys().setRecordingActionId(0);
        shootWhole(QStringLiteral("settings-page") + QLatin1String(suffix));
        click(itemsNamed(screen, QStringLiteral("shortcutKeycap")).value(1));
        shootWhole(QStringLiteral("settings-recording") + QLatin1String(suffix));
        // A key no shortcut can hold is refused in one line while recording goes on.
        QTest::keyClick(window_.get(), Qt::Key_Odiaeresis, Qt::ControlModifier | Qt::AltModifier);
        shootWhole(QStringLiteral("settings-refused") + QLatin1String(suffix));
    }
    state->hotkeys().setRecordingActionId(0);
}

// The camera daemon's section of the settings in each of its states: not installed, setting up,
// waiting for approval, failed, blocked by policy, waiting for a restart, outside the allowed
// folders, and installed with an older engine than the program carries (the engine-update card),
// also with the camera busy when "Update now…" is pressed.
TEST_F(Screenshots, SettingsDaemonStatuses) {
    using Fake = FakeSystemExtensionService;
    QQuickItem* section =
        load(QStringLiteral("Rectangle { color: Colors.panelBackground; implicitWidth: 400\n"
                            "    implicitHeight: section.implicitHeight + 32\n"
                            "    ExtensionSection { id: section; x: 16; y: 16; width: 368 } }"));
    ASSERT_NE(section, nullptr);
    auto shot = [&](const char* name) {
        settleAll();
        shootBoth(section, QStringLiteral("settings-daemon-%1").arg(QLatin1String(name)));
    };
    shot("not-installed");
    hub->installer().activate(false);
    shot("requesting");
    answerActivation({Fake::Approval{}});
    shot("needs-approval");
    answerActivation({Fake::Fail{Fake::error(SystemExtensionErrorCode::validationFailed,
                                             "The camera extension could not be staged")}});
    shot("failed");
    hub->installer().activate(true);
    answerActivation({Fake::Fail{Fake::error(SystemExtensionErrorCode::forbiddenBySystemPolicy,
                                             "Camera extensions are not allowed")}});
    shot("blocked");
    hub->installer().activate(true);
    answerActivation({Fake::Finish{SystemExtensionResult::willCompleteAfterReboot}});
    shot("restart");
    {
        // The program seen from outside the folders a camera daemon may be installed from.
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", "/nonexistent");
        hub->installer().refreshStatus();
        qputenv("HOME", home);
    }
    shot("needs-relocation");

    // Build 41 runs while the program carries 42.
    service->setScript(SystemExtensionRequestKind::properties,
                       {Fake::Properties{{copyOf("41", true)}}, Fake::Finish{}});
    published = true;
    modelDefaults->set("didCompleteOnboarding", true);
    answerPoll(copyOf("41", true));
    auto streaming = [&](bool on) {
        suite->set(ExtHeartbeat::Key::streaming, on);
        hub->lifecycle().evaluate(false);
        run(std::chrono::seconds(5));
        settleAll();
    };
    // A meeting program holds the camera: "Update now…" says why it waits.
    streaming(true);
    ASSERT_TRUE(child(section, "engineUpdateCard")->isVisible());
    ASSERT_TRUE(hub->lifecycle().cameraOccupied());
    click(child(section, "updateNowButton"));
    shot("update-busy");
    streaming(false);
    advance(std::chrono::seconds(4));  // the busy note goes
    shot("update");
}

// The uninstaller's dialogs over the settings: the question, the removal under way, the note
// when the camera daemon was not confirmed gone, and the note that follows it when the program's
// folder holds other files too and stays.
TEST_F(Screenshots, UninstallDialogs) {
    startWithDaemon();
    QQuickItem* panel = loadUrl(QString::fromLatin1(kPanelRootUrl));
    state->panel().setRoute(MenuRoute::Settings);
    QObject* uninstaller = &screens->uninstaller();
    QMetaObject::invokeMethod(uninstaller, "begin");
    settleAll();
    shootBoth(panel, QStringLiteral("uninstall-confirm"));
    QMetaObject::invokeMethod(uninstaller, "confirm");
    settleAll();
    shootBoth(panel, QStringLiteral("uninstall-removing"));
    // No answer from the daemon's removal in time.
    advance(std::chrono::milliseconds(8100));
    settleAll();
    ASSERT_EQ(hub->uninstaller()->phase(), Uninstaller::Phase::Notice);
    shootBoth(panel, QStringLiteral("uninstall-data-removed"));
    // The program's folder without its own marker is not Velmora's alone: it stays.
    std::filesystem::remove(installedRoot / "share/velmora/Info.json");
    QMetaObject::invokeMethod(uninstaller, "acknowledge");
    settleAll();
    ASSERT_EQ(hub->uninstaller()->phase(), Uninstaller::Phase::Notice);
    shootBoth(panel, QStringLiteral("uninstall-folder-stays"));
    std::ofstream(installedRoot / "share/velmora/Info.json") << "{}";
}

// The footer's update check against a local feed: a newer build, none, and a feed that fails.
class ScreenshotsWithUpdates : public Screenshots {
protected:
    ScreenshotsWithUpdates() {
        updaterOptions.feedUrl = feedServer.url();
        updaterOptions.currentBuild = QStringLiteral("30");
        feedServer.body = test::FeedServer::feed("31");
    }

    // Waits for the check under way to end.
    void finishCheck() {
        run(std::chrono::milliseconds(10));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return hub->updater().state() != UpdaterState::Checking; }, 10000));
        settle();
    }

    test::FeedServer feedServer;
};

TEST_F(ScreenshotsWithUpdates, SettingsUpdateOutcomes) {
    ASSERT_TRUE(feedServer.listening());
    QQuickItem* screen = loadSettingsScreen();
    ASSERT_NE(screen, nullptr);
    const struct {
        int status;
        const char* build;
        const char* name;
    } checks[] = {{200, "31", "settings-update-available"},
                  {200, "30", "settings-up-to-date"},
                  {503, "30", "settings-update-failed"}};
    for (const auto& check : checks) {
        feedServer.status = check.status;
        feedServer.body = test::FeedServer::feed(check.build);
        hub->updater().checkForUpdates();
        finishCheck();
        for (const auto& [appearance, suffix] : kAppearances) {
            palette()->setAppearance(appearance);
            shootSettingsPage(screen, QLatin1String(check.name) + QLatin1String(suffix));
        }
    }
}

}  // namespace
}  // namespace velmora::test
