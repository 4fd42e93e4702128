/*
 * Drives the onboarding screen's QML through the shared harness and checks what the user sees and
 * can press at each step. OnboardingScreenTest loads the screen at 400×620 and adds helpers that
 * read labels, find the single coral step dot, and push scripted answers from the fake extension
 * service through the installer queue, the background queue and the event loop to the screen.
 * OnboardingCrossFadeTest installs a manual animation driver so fades move only when a test
 * advances it, and OnboardingFocusTest also hands that driver to the harness and runs once by
 * keyboard and once by mouse. The last tests load the whole panel root, the approval guide alone,
 * and the uninstall dialogs inside a plain host item.
 */
#include <QTest>

#include "Velmora/onboarding/OnboardingFlow.h"
#include "Velmora/ui/OnboardingModel.h"
#include "Velmora/ui/UninstallerModel.h"
#include "Velmora/ui/look/QmlHost.h"
#include "tests/Velmora/qml/QmlHarness.h"

namespace velmora::test {
namespace {

using namespace std::chrono_literals;
using Status = ExtensionInstaller::Status::Kind;
using Fake = FakeSystemExtensionService;

// Screen helpers shared by the onboarding tests, built on the harness's state, service, hub and
// window.
class OnboardingScreenTest : public QmlTest {
protected:
    // Loads the onboarding screen by itself at the panel's 400×620 size, with no panel root around
    // it.
    QQuickItem* loadScreen() {
        return loadFile(QStringLiteral("onboarding/OnboardingScreen.qml"), QSize(400, 620));
    }

    // The named child is dereferenced without a check, so a missing objectName crashes the test
    // instead of failing it.
    QString text(QQuickItem* screen, const char* name) {
        return child(screen, name)->property("text").toString();
    }

    // The index of the coral dot, -1 when none is.
    int coralDot(QQuickItem* screen) {
        // One dot per step, four in all; a different count fails the test, but the scan still runs
        // over the dots that were found.
        const auto dots = itemsNamed(screen, QStringLiteral("stepDot"));
        EXPECT_EQ(dots.size(), 4);
        int coral = -1;
        for (int i = 0; i < dots.size(); ++i) {
            // The colour must equal the palette's coral exactly, so a dot still changing colour
            // does not count.
            if (dots[i]->property("color").value<QColor>() == palette()->coral()) {
                // A second coral dot is reported as a failure, and the later index is the one
                // returned.
                EXPECT_EQ(coral, -1) << "one coral dot";
                coral = i;
            }
        }
        return coral;
    }

    // Looked up again on every call rather than held.
    QQuickItem* footer(QQuickItem* screen) { return child(screen, "footerButton"); }

    // Plays `steps` for the last activation and lets the answer reach the screen.
    void answerActivation(std::vector<Fake::Step> steps) {
        // Answers the most recent activation by its id, so after a retry the new request gets the
        // steps, not the one that failed.
        service->play(service->last(SystemExtensionRequestKind::activation)->id, std::move(steps));
        // The answer crosses the installer's request queue, then the background queue, then the
        // event loop; repeating all three lets work queued by one stage while another ran be
        // drained in a later round.
        for (int i = 0; i < 3; ++i) {
            hub->installer().requestQueue().sync([] {});
            background.sync([] {});
            settle();
        }
    }
};

// Only the footer is used: title, coral dot and label follow the step, and completion is stored
// and Home is reached only on the final click.
TEST_F(OnboardingScreenTest, ClicksWalkTheStepsAndGetStartedReturnsHome) {
    state->panel().setRoute(MenuRoute::Onboarding);
    QQuickItem* screen = loadScreen();
    ASSERT_NE(screen, nullptr);
    struct Expected {
        const char* title;
        const char* button;
    };
    const Expected steps[] = {{"Welcome to Velmora", "Continue"},
                              {"Allow camera access", "Continue"},
                              {"Install the camera", "Continue"},
                              {"Pick Velmora in your call app", "Get started"}};
    // Steps 0 to 2 click onward; step 3 is only checked, so the stored flag can be read before and
    // after the last click.
    for (int step = 0; step < 4; ++step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(text(screen, "cardTitle"), steps[step].title);
        EXPECT_EQ(coralDot(screen), step);
        EXPECT_EQ(text(footer(screen), "buttonLabel"), steps[step].button);
        EXPECT_TRUE(footer(screen)->isEnabled());
        if (step < 3) {
            click(footer(screen));
        }
    }
    // Reaching the last step alone does not mark onboarding complete.
    EXPECT_FALSE(modelDefaults->boolValue(OnboardingFlow::kDidCompleteOnboarding));
    click(footer(screen));
    EXPECT_TRUE(modelDefaults->boolValue(OnboardingFlow::kDidCompleteOnboarding));
    EXPECT_EQ(state->panel().route(), MenuRoute::Home);

    // A replay starts again at the welcome.
    window_.reset();
    // The old window is gone, so this loads a new screen; the stored flag stays true, and the flow
    // can still be shown again from its route.
    state->panel().setRoute(MenuRoute::Onboarding);
    screen = loadScreen();
    EXPECT_EQ(text(screen, "cardTitle"), "Welcome to Velmora");
    EXPECT_EQ(coralDot(screen), 0);
    EXPECT_TRUE(modelDefaults->boolValue(OnboardingFlow::kDidCompleteOnboarding));
}

// Animations move only as the test says.
class OnboardingCrossFadeTest : public OnboardingScreenTest {
protected:
    // The driver is installed after the harness is up, before the test body loads any QML.
    void SetUp() override {
        OnboardingScreenTest::SetUp();
        driver_.install();
    }
    // Teardown undoes SetUp in reverse: the driver goes before the harness it was installed on.
    void TearDown() override {
        driver_.uninstall();
        OnboardingScreenTest::TearDown();
    }
    // QML animations move only through advanceBy, counted in milliseconds.
    ManualAnimationDriver driver_;
};

// A step change cross-fades: the old card, as it was, fades out, then the new one fades in (300 ms
// in all, easing in and out), so that their titles never show over each other; then only the new
// card is left.
TEST_F(OnboardingCrossFadeTest, TheOldCardFadesOutBeforeTheNewOneFadesIn) {
    QQuickItem* screen = loadScreen();
    ASSERT_NE(screen, nullptr);
    QQuickItem* leaving = child(screen, "leavingCard");
    QQuickItem* card = child(screen, "onboardingCard");
    EXPECT_EQ(leaving->property("item").value<QQuickItem*>(), nullptr) << "nothing leaves at rest";
    click(footer(screen));
    // 75 ms falls in the first half (0 to 150 ms) of the 300 ms fade, when only the old card
    // should be changing.
    driver_.advanceBy(75);
    settle();
    // The leaving slot holds the old card itself, so its title can still be read from it during
    // the fade.
    auto* old = leaving->property("item").value<QQuickItem*>();
    ASSERT_NE(old, nullptr);
    EXPECT_TRUE(leaving->isVisible());
    EXPECT_EQ(text(old, "cardTitle"), "Welcome to Velmora");
    EXPECT_EQ(text(card, "cardTitle"), "Allow camera access");
    // In some orders of the whole program's run the fades stand a frame or two past the driver's
    // time, so the check is the order of the fades, not their exact phase.
    EXPECT_GT(leaving->opacity(), 0.0) << "the old card fades out";
    EXPECT_LT(leaving->opacity(), 1.0) << "the old card fades out";
    EXPECT_EQ(card->opacity(), 0.0) << "the new title waits";
    // At 225 ms the fade-out half is over and the fade-in half has begun.
    driver_.advanceBy(150);
    settle();
    EXPECT_EQ(leaving->opacity(), 0.0) << "the old title is gone";
    EXPECT_GT(card->opacity(), 0.0) << "the new card fades in";
    EXPECT_LT(card->opacity(), 1.0) << "the new card fades in";
    // At 375 ms, past the 300 ms total, the leaving slot is cleared and the new card is fully
    // opaque.
    driver_.advanceBy(150);
    settle();
    EXPECT_EQ(leaving->property("item").value<QQuickItem*>(), nullptr);
    EXPECT_EQ(card->opacity(), 1.0);
    EXPECT_EQ(text(screen, "cardTitle"), "Allow camera access");
}

// Denied access never disables the footer, and a later grant shows up once the screen model is
// told to refresh the camera.
TEST_F(OnboardingScreenTest, TheCameraStepFollowsTheAccess) {
    sourceCameras->setAuthorization(platform::CameraAuthorization::Denied);
    QQuickItem* screen = loadScreen();
    // One click reaches the camera step.
    click(footer(screen));
    // Outside a sandbox nothing grants access: PipeWire does not answer, and no button.
    EXPECT_TRUE(text(screen, "cardBody").startsWith("Velmora can't reach your cameras"));
    EXPECT_FALSE(child(screen, "cardActions")->isVisible());
    EXPECT_TRUE(footer(screen)->isEnabled()) << "the camera never blocks the flow";

    // Turned on elsewhere, seen when the panel becomes active again.
    sourceCameras->setAuthorization(platform::CameraAuthorization::Authorized);
    // The test invokes the model's refresh directly instead of making the panel active again.
    QMetaObject::invokeMethod(&screens->onboarding(), "refreshCamera");
    settle();
    EXPECT_EQ(text(screen, "cardBody"), "Camera access granted. You're set.");
    EXPECT_EQ(child(screen, "cardSymbol")->property("name").toString(), "checkmark.circle.fill");
    EXPECT_FALSE(child(screen, "cardActions")->isVisible());
}

// One install on the third step: requesting shows progress and dims the footer, a hint follows
// after about 10 s, the footer comes back after 30 s, then failure, approval and pending-restart
// answers each reshape the card.
TEST_F(OnboardingScreenTest, TheInstallStepFollowsTheInstallerAndItsTimers) {
    QQuickItem* screen = loadScreen();
    click(footer(screen));
    click(footer(screen));
    ASSERT_EQ(text(screen, "cardTitle"), "Install the camera");
    // Top of the first dot in screen coordinates, read again at the end to check the layout does
    // not jump when the footer hides.
    const auto dotTop = [&] {
        QQuickItem* dot = itemsNamed(screen, QStringLiteral("stepDot")).value(0);
        return dot->mapToItem(screen, QPointF(0, 0)).y();
    };
    const double dotsAt = dotTop();
    const double cardHeight = child(screen, "onboardingCard")->height();
    auto* install = child(screen, "action-install");
    ASSERT_NE(install, nullptr);
    click(install);
    ASSERT_EQ(hub->installer().status().kind(), Status::Requesting);
    EXPECT_TRUE(child(screen, "setupProgress")->isVisible());
    EXPECT_FALSE(child(screen, "slowHint")->isVisible());
    EXPECT_FALSE(footer(screen)->isEnabled());
    // 0.45 is the footer's opacity while it cannot be pressed.
    EXPECT_DOUBLE_EQ(footer(screen)->opacity(), 0.45);
    click(footer(screen));
    EXPECT_EQ(text(screen, "cardTitle"), "Install the camera") << "disabled while pending";

    // Just past 10 s the slow hint appears while the footer is still disabled.
    advance(10100ms);
    EXPECT_TRUE(child(screen, "slowHint")->isVisible());
    EXPECT_FALSE(footer(screen)->isEnabled());
    // A further 20 s, 30.1 s in all, frees the footer although the installer never answered, so a
    // stuck request does not trap the flow.
    advance(20000ms);
    EXPECT_TRUE(footer(screen)->isEnabled());
    EXPECT_DOUBLE_EQ(footer(screen)->opacity(), 1.0);

    // A failure shows the message as plain text, and "Try again" asks anew.
    answerActivation({Fake::Fail{
        Fake::error(SystemExtensionErrorCode::validationFailed, "<img src=x> refused")}});
    // The markup in the error reaches the label unchanged, and the next check makes sure it is
    // drawn as plain text rather than rich text.
    EXPECT_EQ(text(screen, "cardBody"), "Install failed: <img src=x> refused");
    EXPECT_EQ(child(screen, "cardBody")->property("textFormat").toInt(), Qt::PlainText);
    EXPECT_FALSE(child(screen, "setupProgress")->isVisible());
    // Counted before the click, so the retry must add exactly one activation request.
    const auto requests = service->count(SystemExtensionRequestKind::activation);
    click(child(screen, "action-retry"));
    EXPECT_EQ(service->count(SystemExtensionRequestKind::activation), requests + 1);

    // Approval asked: the guide, without a symbol.
    answerActivation({Fake::Approval{}});
    EXPECT_TRUE(child(screen, "approvalGuide")->isVisible());
    EXPECT_FALSE(child(screen, "cardSymbol")->isVisible());
    EXPECT_TRUE(child(screen, "action-approvalButton")->isVisible());

    // A restart pending: no buttons and no "Continue".
    answerActivation({Fake::Finish{SystemExtensionResult::willCompleteAfterReboot}});
    // A pending restart swaps the symbol to the restart one and leaves no way forward on the card.
    EXPECT_EQ(child(screen, "cardSymbol")->property("name").toString(),
              "arrow.clockwise.circle.fill");
    EXPECT_FALSE(child(screen, "cardActions")->isVisible());
    EXPECT_FALSE(footer(screen)->isVisible());
    // The dots and the card stay where they were with the button.
    EXPECT_EQ(dotTop(), dotsAt);
    EXPECT_EQ(child(screen, "onboardingCard")->height(), cardHeight);
}

// With published set, a completed activation gives the Installed status, and the flow reaches the
// last step without any click.
TEST_F(OnboardingScreenTest, AnInstalledDaemonMovesTheFlowOnByItself) {
    published = true;
    QQuickItem* screen = loadScreen();
    click(footer(screen));
    click(footer(screen));
    click(child(screen, "action-install"));
    answerActivation({Fake::Finish{SystemExtensionResult::completed}});
    ASSERT_EQ(hub->installer().status().kind(), Status::Installed);
    EXPECT_EQ(child(screen, "cardSymbol")->property("name").toString(), "checkmark.circle.fill");
    EXPECT_FALSE(child(screen, "cardActions")->isVisible());
    advance(1600ms);  // the poller's next look, then its 0.8 s
    // 1600 + 900 = 2500 ms covers the poller's next look and its 0.8 s wait with room to spare.
    advance(900ms);
    EXPECT_EQ(text(screen, "cardTitle"), "Pick Velmora in your call app");
}

// The focus goes on from where it was: pressing "Install camera extension" takes the button
// away, and the focus comes back to what the card offers next ("Try again" after a failure), or
// else to the footer's button once it can be pressed; with its ring when the keyboard pressed.
// The cross-fade moves only as tab() lets it, so the keyboard never meets a card still hidden.
class OnboardingFocusTest : public OnboardingCrossFadeTest,
                            public testing::WithParamInterface<bool> {
protected:
    // Points the harness's animations at the manual driver the base class installed.
    void SetUp() override {
        OnboardingCrossFadeTest::SetUp();
        animations = &driver_;
    }
};

// Runs once per parameter: true uses Tab and Space, false uses mouse clicks, and a focus ring is
// expected only on the keyboard run.
TEST_P(OnboardingFocusTest, TheFocusComesBackWhenTheInstallButtonGoes) {
    const bool keyboard = GetParam();
    published = true;
    QQuickItem* screen = loadScreen();
    click(footer(screen));
    click(footer(screen));
    // The control that takes focus is the first child of the action-install item, not the item
    // itself.
    QQuickItem* install = child(screen, "action-install")->childItems().value(0);
    if (keyboard) {
        // The first Tab in the window must land on the install button.
        ASSERT_EQ(tab(), install);
        key(Qt::Key_Space);
    } else {
        click(install);
    }
    ASSERT_EQ(hub->installer().status().kind(), Status::Requesting);

    answerActivation({Fake::Fail{Fake::error(SystemExtensionErrorCode::validationFailed, "no")}});
    QQuickItem* retry = child(screen, "action-retry")->childItems().value(0);
    EXPECT_TRUE(retry->hasActiveFocus());
    EXPECT_EQ(retry->property("visualFocus").toBool(), keyboard) << "its focus ring";

    // Space on the focused Try again sends a new activation, which is then answered with success.
    key(Qt::Key_Space);
    answerActivation({Fake::Finish{SystemExtensionResult::completed}});
    advance(1600ms);
    advance(900ms);
    ASSERT_EQ(text(screen, "cardTitle"), "Pick Velmora in your call app");
    EXPECT_TRUE(footer(screen)->hasActiveFocus());
    EXPECT_EQ(footer(screen)->property("visualFocus").toBool(), keyboard);
    // Space on the footer finishes the flow, so the focus is usable and not only reported.
    key(Qt::Key_Space);
    EXPECT_TRUE(modelDefaults->boolValue(OnboardingFlow::kDidCompleteOnboarding));
}

// Names the runs Keyboard and Mouse in the test output instead of by parameter index.
INSTANTIATE_TEST_SUITE_P(KeyboardAndMouse, OnboardingFocusTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Keyboard" : "Mouse";
                         });

// The camera daemon installed by the first run is the build the program carries: the home the
// flow ends on offers the live effects at once, without waiting for a later status poll.
TEST_F(OnboardingScreenTest, TheFirstRunInstallEndsOnAHomeWithTheLiveEffects) {
    // Unlike the tests above, this bootstraps the state and loads the whole panel root, so the
    // move to Home swaps the screen inside it.
    state->bootstrap();
    state->panel().setRoute(MenuRoute::Onboarding);
    QQuickItem* panel = loadUrl(QString::fromLatin1(kPanelRootUrl), QSize(400, 620));
    ASSERT_NE(panel, nullptr);
    // Fetched on every use, because the item in the screen slot changes with the route.
    const auto screen = [&] {
        return child(panel, "screen")->property("item").value<QQuickItem*>();
    };
    click(footer(screen()));
    click(footer(screen()));
    ASSERT_EQ(text(screen(), "cardTitle"), "Install the camera");
    // The system now reports the daemon of the program's build enabled.
    service->setScript(SystemExtensionRequestKind::properties,
                       {Fake::Properties{{copyOf("42", true)}}, Fake::Finish{}});
    published = true;
    click(child(screen(), "action-install"));
    answerActivation({Fake::Finish{SystemExtensionResult::completed}});
    advance(1600ms);
    advance(900ms);
    ASSERT_EQ(text(screen(), "cardTitle"), "Pick Velmora in your call app");
    click(footer(screen()));
    ASSERT_EQ(state->panel().route(), MenuRoute::Home);
    settle();

    // Looked up on the Home screen now shown in the slot.
    QQuickItem* row = child(screen(), "liveFXRow");
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->isVisible());
    // A fully opaque chip group and no hint mean the effects can be used at once.
    EXPECT_DOUBLE_EQ(child(row, "chipGroup")->opacity(), 1.0);
    EXPECT_FALSE(child(row, "fxHint")->isVisible());
}

// With running false nothing advances by itself; each of the nine steps is set by hand and every
// flag, the pointer point and the dwell time are compared with the table.
TEST_F(OnboardingScreenTest, TheApprovalGuideFollowsItsStepTable) {
    QQuickItem* guide = loadFile(QStringLiteral("setup/ApprovalGuide.qml"), {},
                                 {{QStringLiteral("running"), false}});
    ASSERT_NE(guide, nullptr);
    struct Row {
        const char* caption;
        bool scrolled, byCategory, highlighted, sheet, switchOn, pointerShown, pressed;
        QPointF pointer;
        int dwell;
    };
    // Nine rows, one per step; steps 0 and 8 dwell 1100 ms, all the others 1150 ms.
    const Row rows[] = {
        {"Step 1 of 4: Scroll down to Extensions",
         false,
         false,
         false,
         false,
         false,
         false,
         false,
         {252, 134},
         1100},
        {"Step 1 of 4: Scroll down to Extensions",
         true,
         false,
         false,
         false,
         false,
         true,
         false,
         {252, 134},
         1150},
        {"Step 2 of 4: Choose By Category",
         true,
         false,
         false,
         false,
         false,
         true,
         false,
         {223, 62},
         1150},
        {"Step 2 of 4: Choose By Category",
         true,
         true,
         false,
         false,
         false,
         true,
         true,
         {223, 62},
         1150},
        {"Step 3 of 4: Open Camera Extensions",
         true,
         true,
         true,
         false,
         false,
         true,
         false,
         {176, 94},
         1150},
        {"Step 3 of 4: Open Camera Extensions",
         true,
         true,
         true,
         true,
         false,
         true,
         true,
         {176, 94},
         1150},
        {"Step 4 of 4: Turn on Velmora",
         true,
         true,
         false,
         true,
         false,
         true,
         false,
         {243, 94},
         1150},
        {"Step 4 of 4: Turn on Velmora",
         true,
         true,
         false,
         true,
         true,
         true,
         true,
         {243, 94},
         1150},
        {"Step 4 of 4: Turn on Velmora",
         true,
         true,
         false,
         true,
         true,
         true,
         false,
         {243, 94},
         1100},
    };
    for (int step = 0; step < 9; ++step) {
        SCOPED_TRACE(step);
        const Row& row = rows[step];
        guide->setProperty("step", step);
        settle();
        EXPECT_EQ(text(guide, "guideCaption"), row.caption);
        EXPECT_EQ(guide->property("scrolled").toBool(), row.scrolled);
        EXPECT_EQ(guide->property("byCategory").toBool(), row.byCategory);
        EXPECT_EQ(guide->property("rowHighlighted").toBool(), row.highlighted);
        EXPECT_EQ(guide->property("sheetShown").toBool(), row.sheet);
        EXPECT_EQ(guide->property("switchOn").toBool(), row.switchOn);
        EXPECT_EQ(guide->property("pointerShown").toBool(), row.pointerShown);
        EXPECT_EQ(guide->property("pressed").toBool(), row.pressed);
        EXPECT_EQ(guide->property("pointer").toPointF(), row.pointer);
        int dwell = 0;
        // dwellOf is a QML function called by name; if the call fails, dwell stays 0 and the check
        // fails.
        QMetaObject::invokeMethod(guide, "dwellOf", Q_RETURN_ARG(int, dwell), Q_ARG(int, step));
        EXPECT_EQ(dwell, row.dwell);
    }

    // Reduce Motion: the finished picture and all four captions.
    guide->setProperty("step", 2);
    // Step 2 is set first so that the jump to step 7 is a real change, not a value already held.
    guide->setProperty("reduceMotion", true);
    guide->setProperty("running", true);
    settle();
    EXPECT_EQ(guide->property("step").toInt(), 7);
    EXPECT_FALSE(child(guide, "guideCaption")->isVisible());
    EXPECT_TRUE(child(guide, "guideCaptionList")->isVisible());
}

// The bare harness: the dialogs are loaded inline with no screen around them.
class UninstallDialogsTest : public QmlTest {};

TEST_F(UninstallDialogsTest, ConfirmationCancelAndRemovalThroughTheDialog) {
    // The dialogs are placed in a plain item sized like the panel, filling it.
    QQuickItem* host =
        load(QStringLiteral("Item { implicitWidth: 400; implicitHeight: 620; "
                            "UninstallDialogs { anchors.fill: parent } }"));
    ASSERT_NE(host, nullptr);
    auto* uninstaller = hub->uninstaller();
    ASSERT_NE(uninstaller, nullptr);
    // The dialog is opened through the model's begin, so the tests call it by name rather than
    // clicking a button.
    QObject* model = &screens->uninstaller();
    ASSERT_NE(model, nullptr);

    QMetaObject::invokeMethod(model, "begin");
    settle();
    // The popup is searched for from the window's content item, not under the host item.
    auto* dialog = window_->contentItem()->findChild<QObject*>(QStringLiteral("uninstallDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->property("visible").toBool());
    // The popup's buttons and title live under its contentItem, so they are looked up there.
    auto* popupItem = dialog->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(popupItem, nullptr);
    EXPECT_EQ(child(popupItem, "dialogTitle")->property("text").toString(), "Uninstall Velmora?");

    // Escape cancels and nothing is asked of the installer.
    key(Qt::Key_Escape);
    EXPECT_EQ(uninstaller->phase(), Uninstaller::Phase::Idle);
    EXPECT_FALSE(dialog->property("visible").toBool());
    // Escape must not send any deactivation request.
    EXPECT_EQ(service->count(SystemExtensionRequestKind::deactivation), 0u);

    QMetaObject::invokeMethod(model, "begin");
    settle();
    // Cancel ends in the same Idle phase as Escape.
    click(child(popupItem, "cancelUninstall"));
    EXPECT_EQ(uninstaller->phase(), Uninstaller::Phase::Idle);

    QMetaObject::invokeMethod(model, "begin");
    settle();
    click(child(popupItem, "confirmUninstall"));
    EXPECT_EQ(uninstaller->phase(), Uninstaller::Phase::Removing);
    EXPECT_EQ(child(popupItem, "dialogTitle")->property("text").toString(),
              "Uninstalling Velmora…");
    // Nothing answers: after 8 s the data goes, the note tells what happens here, OK quits.
    advance(8100ms);
    ASSERT_EQ(uninstaller->phase(), Uninstaller::Phase::Notice);
    EXPECT_EQ(child(popupItem, "dialogTitle")->property("text").toString(), "Velmora data removed");
    // Nothing is trashed until the notice is acknowledged.
    EXPECT_TRUE(trashed.empty());
    click(child(popupItem, "acknowledgeNotice"));
    // Acknowledging trashes exactly the installed root and quits once.
    EXPECT_EQ(trashed, std::vector<std::filesystem::path>{installedRoot});
    EXPECT_EQ(quits, 1);
}

}  // namespace
}  // namespace velmora::test
