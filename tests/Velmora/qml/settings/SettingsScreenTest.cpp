/*
 * Drives the settings screen QML through SettingsScreenFixture. Each test sets state on the model,
 * the fake system extension service, the shared settings suite or the defaults. It then opens the
 * screen, taps named items, and checks what the screen shows and what the model stored.
 * SettingsScreenTest adds installer helpers: awaitRequest waits until the fake service has seen
 * one more request of a kind, reply plays steps for the newest one, and knowInstalled combines the
 * two to report an enabled camera daemon build. Requests travel through the installer's queues, so
 * every helper renders or waits before anything is read.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTranslator>

#include <fstream>

#include "Velmora/core/hotkeys/HotkeyStore.h"
#include "Velmora/core/telemetry/TelemetryGate.h"
#include "Velmora/extension/SystemFacts.h"
#include "Velmora/extension/Uninstaller.h"
#include "Velmora/ui/HotkeyRecorderModel.h"
#include "Velmora/ui/PreviewSettings.h"
#include "Velmora/ui/SettingsModel.h"
#include "VelmoraShared/CameraNameConfig.h"
#include "VelmoraShared/ExtHeartbeat.h"
#include "platform/XdgPaths.h"
#include "tests/Velmora/qml/settings/SettingsScreenFixture.h"
#include "tests/support/FileOpenCounter.h"

namespace velmora::uitest {
namespace {

using test::ExtensionTestBed;

using Kind = SystemExtensionRequestKind;
using Fake = FakeSystemExtensionService;

class SettingsScreenTest : public SettingsScreenFixture {
protected:
    // The installer learns that build `activated` of the camera daemon is enabled.
    void knowInstalled(const std::string& activated) {
        // The count is taken before refreshStatus, so awaitRequest waits for this refresh's
        // properties request and not one already answered.
        const auto before = service->count(Kind::properties);
        hub->installer().refreshStatus();
        awaitRequest(Kind::properties, before);
        // Answers with one record built from the given build, then finishes the request so the
        // installer can update its status.
        reply(Kind::properties,
              {Fake::Properties{{test::copyOf(activated, true)}}, Fake::Finish{}});
        render();
    }

    // Plays steps for the last request of `kind`, and waits for what they set off.
    void reply(Kind kind, std::vector<Fake::Step> steps) {
        // Only the newest request of the kind is answered; earlier ones stay unplayed.
        const auto request = last(kind);
        ASSERT_TRUE(request.has_value());
        service->play(request->id, std::move(steps));
        render();
    }

    // Requests reach the service through the installer's queues: waits until one more of `kind`
    // than `before` arrived.
    void awaitRequest(Kind kind, std::size_t before) {
        // settle() inside the predicate keeps the event loop and queues running while waiting; if
        // the count never grows, waitFor returns false and the assertion fails.
        ASSERT_TRUE(test::waitFor([&] {
            settle();
            return service->count(kind) > before;
        }));
    }

    // The camera daemon section's buttons, by label.
    QStringList actionLabels() {
        QStringList labels;
        // all() walks the screen in tree order, so the labels come back in that order.
        for (QQuickItem* button : all(QStringLiteral("extensionAction"))) {
            labels << text(button);
        }
        return labels;
    }
};

// The program carries camera engine build 10.
class EngineCardTest : public SettingsScreenTest {
protected:
    void SetUp() override {
        // The bundled build is set before the base SetUp bootstraps the state, so the model built
        // there already sees build 10.
        setBundledBuild("10");
        SettingsScreenTest::SetUp();
    }
};

TEST_F(SettingsScreenTest, AScrollRequestIsConsumedAtOnceAndLandsOnTheCameraDaemonSection) {
    // The target is set before open(), so the screen finds it on load; the next check shows it is
    // reset to None at once.
    state->panel().setSettingsScrollTarget(SettingsScrollTarget::EngineUpdate);
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(state->panel().settingsScrollTarget(), SettingsScrollTarget::None);

    QQuickItem* flick = page();
    QQuickItem* section = item("extensionSection");
    auto* content = flick->property("contentItem").value<QQuickItem*>();
    const double top = section->mapToItem(content, QPointF(0, 0)).y();
    // A top above 600 puts the section outside the first view, so only the scroll can bring it up.
    ASSERT_GT(top, 600);
    // Animated: it gets there, and its top then meets the top of the visible area.
    EXPECT_TRUE(QTest::qWaitFor([&] { return flick->property("contentY").toDouble() == top; }));
    EXPECT_EQ(section->mapToItem(flick, QPointF(0, 0)).y(), 0);

    // Opened again without a request, the page starts at the top.
    open();
    // A short real wait gives any leftover animation time to move; contentY staying 0 shows the
    // fresh screen did not scroll.
    QTest::qWait(50);
    EXPECT_EQ(page()->property("contentY").toDouble(), 0);
}

// The name row's title keeps to one line and its explanation to two: the 180-point field goes
// under them.
TEST_F(SettingsScreenTest, TheCameraNameRowReadsInOneLineAndItsHintInTwo) {
    ASSERT_NE(open(), nullptr);
    QQuickItem* title = nullptr;
    // If several rows carry this title, the last one found is kept.
    for (QQuickItem* candidate : test::itemsNamed(screen, QStringLiteral("rowTitle"))) {
        if (text(candidate) == QStringLiteral("Virtual camera name")) {
            title = candidate;
        }
    }
    ASSERT_NE(title, nullptr);
    // The hint is looked up under the title's own parent, so it belongs to the same row.
    auto* hint = child(title->parentItem(), "rowSubtitle");
    EXPECT_EQ(title->property("lineCount").toInt(), 1);
    EXPECT_LE(hint->property("lineCount").toInt(), 2);
    auto* field = item("cameraNameField");
    EXPECT_EQ(field->width(), 180);
    // The field's top is at or below the hint's bottom, so the field sits under the texts rather
    // than beside them.
    EXPECT_GE(field->mapToItem(screen, QPointF(0, 0)).y(),
              hint->mapToItem(screen, QPointF(0, hint->height())).y());
}

TEST_F(SettingsScreenTest, TheCameraNameFieldShowsWhatWasStored) {
    // 45 letters, five more than the 40 that are kept.
    const QString longName = QString(45, QLatin1Char('n'));
    // 39 letters, then a flag emoji of two code points that must not be split at the cut.
    const QString emojiAtCut = QString(39, QLatin1Char('e')) + QStringLiteral("🇩🇪x");
    // Each case pairs what is typed with what the field shows and what ends up stored. Blank or
    // default input stores "Velmora" and leaves the field empty for its placeholder. In
    // "Desk\tcam\x01\n" the tab becomes a space and the other control characters vanish, giving
    // "Desk cam".
    const struct {
        const char* what;
        QString typed;
        QString field;   // what the field shows after Return
        QString stored;  // the camera's name afterwards
    } cases[] = {
        {"a name", QStringLiteral("Desk cam"), QStringLiteral("Desk cam"),
         QStringLiteral("Desk cam")},
        {"the default", QStringLiteral("Velmora"), QString(), QStringLiteral("Velmora")},
        {"blank", QStringLiteral("   "), QString(), QStringLiteral("Velmora")},
        {"45 characters", longName, QString(40, QLatin1Char('n')), QString(40, QLatin1Char('n'))},
        {"control characters", QStringLiteral("Desk\tcam\x01\n"), QStringLiteral("Desk cam"),
         QStringLiteral("Desk cam")},
        {"markup", QStringLiteral("<b>bold</b>"), QStringLiteral("<b>bold</b>"),
         QStringLiteral("<b>bold</b>")},
        // 40 characters as a reader counts them: the flag stays whole.
        {"an emoji at the cut", emojiAtCut, QString(39, QLatin1Char('e')) + QStringLiteral("🇩🇪"),
         QString(39, QLatin1Char('e')) + QStringLiteral("🇩🇪")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(open(), nullptr);
        QQuickItem* field = item("cameraNameField");
        field->setProperty("text", c.typed);
        // Emitting accepted stands for pressing Return; the name is stored on that signal.
        ASSERT_TRUE(QMetaObject::invokeMethod(field, "accepted"));
        render();
        EXPECT_EQ(text(field), c.field);
        // CameraNameConfig reads the shared suite directly, so this checks the stored value and
        // not the screen's own copy.
        EXPECT_EQ(QString::fromStdString(CameraNameConfig::load(suite.get())), c.stored);
        // The field shows the stored name again the next time.
        open();
        EXPECT_EQ(text(item("cameraNameField")), c.field);
        EXPECT_EQ(item("cameraNameField")->property("placeholderText").toString(),
                  QStringLiteral("Velmora"));
    }
}

TEST_F(SettingsScreenTest, TheStoredLoopStyleIsCheckedAndExplained) {
    // "freeze" checks the lag row. An unknown "sideways" and no stored value at all both fall back
    // to ping-pong. Only the lag style shows its options.
    const struct {
        const char* stored;  // nullptr: none stored
        const char* checked;
        bool lagOptions;
        const char* description;
    } cases[] = {
        {"pingpong", "loopStylePingpong", false, "Plays forward then reverse"},
        {"lag", "loopStyleLag", true, "Plays your clip with random freezes"},
        {"freeze", "loopStyleLag", true, "Plays your clip with random freezes"},
        {"smooth", "loopStyleSmooth", false, "Synthesizes in-between frames"},
        {"sideways", "loopStylePingpong", false, "Plays forward then reverse"},
        {nullptr, "loopStylePingpong", false, "Plays forward then reverse"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(none)");
        if (c.stored) {
            modelDefaults->set(LiveFXSettings::kLoopStyleKey, c.stored);
        } else {
            modelDefaults->remove(LiveFXSettings::kLoopStyleKey);
        }
        ASSERT_NE(open(), nullptr);
        for (const char* row : {"loopStylePingpong", "loopStyleLag", "loopStyleSmooth"}) {
            // The checkmark is searched for under each row alone; value(0) gives null when the row
            // has none, which the assertion catches.
            QQuickItem* mark = all(QStringLiteral("checkmark"), item(row)).value(0);
            ASSERT_NE(mark, nullptr);
            // Exactly one mark is visible: the mark of the row the case names.
            EXPECT_EQ(mark->isVisible(), std::string_view(row) == c.checked) << row;
        }
        EXPECT_EQ(item("lagOptions")->isVisible(), c.lagOptions);
        EXPECT_TRUE(
            text(item("loopStyleDescription")).startsWith(QString::fromUtf8(c.description)));
    }
    // The stored "freeze" is written back as "lag" when the row is clicked.
    modelDefaults->set(LiveFXSettings::kLoopStyleKey, "freeze");
    open();
    // Tapping the lag row while it is already checked still writes, which replaces the stored
    // "freeze" with "lag".
    tap(item("loopStyleLag"));
    EXPECT_EQ(modelDefaults->stringValue(LiveFXSettings::kLoopStyleKey), "lag");
    tap(item("loopStyleSmooth"));
    EXPECT_EQ(modelDefaults->stringValue(LiveFXSettings::kLoopStyleKey), "smooth");
    EXPECT_FALSE(item("lagOptions")->isVisible());
}

// A tick stores the option and the screen follows it, reading the shared suite's file once: the
// option before the tick, plus the read-modify-write that stores it.
TEST_F(SettingsScreenTest, ALagOptionTickReadsTheSharedSettingsOnce) {
    modelDefaults->set(LiveFXSettings::kLoopStyleKey, "lag");
    suite->set("lag.intensity", 0.6);
    ASSERT_NE(open(), nullptr);
    QQuickItem* box = item("lagPixelate");
    ASSERT_FALSE(box->property("checked").toBool());
    {
        // The counter watches the suite's file only while in scope; its destructor stops the
        // counting, so later reads are not counted.
        const test::FileOpenCounter reads(suite->file());
        tap(box);
        // Two opens: one read of the current options before the tick, and one in the
        // read-modify-write that stores it.
        EXPECT_EQ(reads.count(), 2);
    }
    EXPECT_TRUE(suite->boolValue("lag.pixelate"));
    EXPECT_TRUE(box->property("checked").toBool());
    EXPECT_TRUE(item("lagFreezes")->property("checked").toBool());
    // The 0.6 intensity stored before opening reads as 60%.
    EXPECT_EQ(text(item("lagPercent")), QStringLiteral("60%"));

    // Another writer's change is seen by the next tick: nothing is kept between two of them.
    suite->set("lag.freezes", false);
    // The second tick reads the file afresh, so it picks up lag.freezes turned off behind the
    // screen's back, and the screen shows it unchecked.
    tap(box);
    EXPECT_FALSE(suite->boolValue("lag.pixelate"));
    EXPECT_FALSE(box->property("checked").toBool());
    EXPECT_FALSE(item("lagFreezes")->property("checked").toBool());
}

TEST_F(SettingsScreenTest, PercentagesReadInCoralUnlessZero) {
    modelDefaults->set(LiveFXSettings::kLoopStyleKey, "lag");
    const struct {
        double intensity;
        const char* text;
        bool coral;
    } cases[] = {{0.0, "0%", false}, {0.05, "5%", true}, {0.125, "13%", true}, {1.0, "100%", true}};
    for (const auto& c : cases) {
        suite->set("lag.intensity", c.intensity);
        // Each case reopens the screen, so the percentage is read fresh from the suite.
        ASSERT_NE(open(), nullptr);
        QQuickItem* percent = item("lagPercent");
        EXPECT_EQ(text(percent), QString::fromUtf8(c.text));
        EXPECT_EQ(percent->property("color").value<QColor>(),
                  c.coral ? palette()->coral() : palette()->textSecondary())
            << c.text;
    }
}

TEST_F(SettingsScreenTest, TheCameraDaemonSectionShowsTheStatusAndItsOneAction) {
    // Build 42 reported as enabled shows as ready, with one removal button.
    knowInstalled("42");
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(text(item("statusTitle")), QStringLiteral("Virtual camera ready"));
    EXPECT_EQ(item("statusSymbol")->property("name").toString(),
              QStringLiteral("checkmark.circle.fill"));
    EXPECT_EQ(actionLabels(), QStringList{QStringLiteral("Remove camera extension")});
    EXPECT_FALSE(item("statusSpinner")->isVisible());

    // Removal starts at once, without a question; the section follows the status.
    tap(item("extensionAction"));
    // before is 0 because this is the test's first deactivation request.
    awaitRequest(Kind::deactivation, 0);
    EXPECT_EQ(text(item("statusTitle")), QStringLiteral("Setting up…"));
    EXPECT_TRUE(item("statusSpinner")->isVisible());
    // While the request is pending, the section offers no button at all.
    EXPECT_TRUE(actionLabels().isEmpty());

    reply(Kind::deactivation, {Fake::Finish{}});
    // pass() advances the fake clock in 100 ms steps and renders after each, so timers the
    // installer starts after the reply get to fire.
    pass(std::chrono::seconds(5));
    render();
    EXPECT_EQ(text(item("statusTitle")), QStringLiteral("Not installed yet"));
    EXPECT_EQ(actionLabels(), QStringList{QStringLiteral("Install…")});
    tap(item("extensionAction"));
    awaitRequest(Kind::activation, 0);

    // A failure explains itself in its own words, as plain text.
    reply(Kind::activation,
          {Fake::Fail{Fake::error(SystemExtensionErrorCode::extensionNotFound, "<i>gone</i>")}});
    pass(std::chrono::seconds(10));
    render();
    EXPECT_EQ(text(item("statusTitle")), QStringLiteral("Install failed"));
    // The detail shows the installer's failure reason unchanged.
    EXPECT_EQ(text(item("statusDetail")), hub->installer().status().reason().c_str());
    EXPECT_EQ(item("statusDetail")->property("textFormat").toInt(), Qt::PlainText);
    EXPECT_EQ(actionLabels(), QStringList{QStringLiteral("Try again")});
}

// Outside the folders a camera daemon may be installed from, the two buttons that help show
// their whole labels in the panel's width, in both appearances.
TEST_F(SettingsScreenTest, TheRelocationButtonsShowTheirWholeLabels) {
    {
        // Pointing HOME at a folder that does not exist while the status refreshes is what moves
        // the program outside those folders. HOME is restored right after, so only the stored
        // status keeps the effect.
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", "/nonexistent");
        hub->installer().refreshStatus();
        render();
        qputenv("HOME", home);
    }
    ASSERT_NE(open(), nullptr);
    // Both buttons must be present, in this order, before their widths mean anything.
    ASSERT_EQ(actionLabels(), (QStringList{QStringLiteral("Move to Applications"),
                                           QStringLiteral("Reveal in Files")}));
    for (const auto appearance : {Palette::Appearance::Light, Palette::Appearance::Dark}) {
        palette()->setAppearance(appearance);
        render();
        // Scene rectangles put the page and each button in one coordinate system.
        const QRectF page = test::sceneRect(this->page());
        for (QQuickItem* button : all(QStringLiteral("extensionAction"))) {
            QQuickItem* label = child(button, "buttonText");
            SCOPED_TRACE(text(label).toStdString());
            EXPECT_FALSE(label->property("truncated").toBool());
            // A label narrower than its implicit width would be cut off.
            EXPECT_GE(label->width(), label->implicitWidth());
            // Each button keeps 16 points clear of the page's right edge.
            EXPECT_LE(test::sceneRect(button).right(), page.right() - 16);
        }
    }
}

// The engine card's button stands at the card's trailing edge, 10 in, after the texts.
TEST_F(EngineCardTest, UpdateNowStandsAtTheCardsTrailingEdge) {
    // 9 is older than the bundled 10, so the card shows.
    knowInstalled("9");
    ASSERT_NE(open(), nullptr);
    QQuickItem* card = item("engineUpdateCard");
    ASSERT_TRUE(card->isVisible());
    const QRectF button = test::sceneRect(item("updateNowButton"));
    EXPECT_NEAR(button.right(), test::sceneRect(card).right() - 10, 0.5);
    // The build text ends more than 8 points before the button begins, so the two never overlap.
    EXPECT_LT(test::sceneRect(item("activeBuild")).right(), button.left() - 8);
}

// A language whose texts are the settings' English ones in capitals.
class ShoutingTranslator : public QTranslator {
public:
    // An empty result for any other context means no translation, so those texts keep their source
    // wording.
    QString translate(const char* context, const char* sourceText, const char*,
                      int) const override {
        return QString::fromUtf8(context) == QStringLiteral("Settings")
                   ? QString::fromUtf8(sourceText).toUpper()
                   : QString();
    }
    // It loads no file, so isEmpty is overridden to report it as holding translations.
    bool isEmpty() const override { return false; }
};

// The camera daemon's status, its buttons and the shortcuts' names are shown in the installed
// language, as every text of ours is.
TEST_F(SettingsScreenTest, StatusTextsAndShortcutNamesFollowTheInstalledLanguage) {
    knowInstalled("42");
    ShoutingTranslator translator;
    // The translator is installed before open(), so the screen is built with the capitalised
    // texts.
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(text(item("statusTitle")), QStringLiteral("VIRTUAL CAMERA READY"));
    // Only the opening words of the detail are checked, in capitals.
    EXPECT_TRUE(text(item("statusDetail")).startsWith(QStringLiteral("ZOOM, MEET")));
    EXPECT_EQ(actionLabels(), QStringList{QStringLiteral("REMOVE CAMERA EXTENSION")});
    const auto rows = all(QStringLiteral("shortcutRow"));
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.first()->property("title").toString(),
              QStringLiteral("SWITCH LOOP / LIVE INSTANTLY"));
    QCoreApplication::removeTranslator(&translator);
    // Removing the translator does not redraw by itself; retranslate makes the engine re-evaluate
    // its translated strings, and English returns.
    engine->retranslate();
    render();
    EXPECT_EQ(text(item("statusTitle")), QStringLiteral("Virtual camera ready"));
}

TEST_F(EngineCardTest, TheEngineCardOffersANewerBuildOnly) {
    const struct {
        const char* activated;
        bool card;
    } cases[] = {{"9", true}, {"10", false}, {"11", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.activated);
        // The same fixture runs every case, so each reported build replaces the one before.
        knowInstalled(c.activated);
        ASSERT_NE(open(), nullptr);
        EXPECT_EQ(item("engineUpdateCard")->isVisible(), c.card);
        if (c.card) {
            EXPECT_EQ(text(item("activeBuild")), QStringLiteral("9"));
            EXPECT_EQ(text(item("bundledBuild")), QStringLiteral("10"));
        }
    }
}

TEST_F(EngineCardTest, UpdateNowWhileTheCameraIsInUseShowsTheBusyNoteForThreeSeconds) {
    // With onboarding marked done and the streaming flag set in the suite, evaluating the
    // lifecycle finds the camera occupied.
    modelDefaults->set("didCompleteOnboarding", true);
    knowInstalled("9");
    suite->set(ExtHeartbeat::Key::streaming, true);
    hub->lifecycle().evaluate(false);
    pass(std::chrono::seconds(5));
    ASSERT_TRUE(hub->lifecycle().cameraOccupied());
    ASSERT_NE(open(), nullptr);
    QQuickItem* button = item("updateNowButton");
    // While the camera is busy the button shows at half opacity, yet it still takes the tap.
    EXPECT_DOUBLE_EQ(button->opacity(), 0.5);
    EXPECT_FALSE(item("engineBusyNote")->isVisible());
    const auto activations = service->count(Kind::activation);

    tap(button);
    // No activation request goes out while the camera is occupied.
    EXPECT_EQ(service->count(Kind::activation), activations);
    EXPECT_TRUE(QTest::qWaitFor([&] { return item("engineBusyNote")->isVisible(); }));
    pass(std::chrono::seconds(2));
    tap(button);  // a second press restarts the three seconds
    pass(std::chrono::seconds(2));
    // Four seconds after the first tap but two after the second, the note still shows, so the
    // second tap restarted it; another 1.1 s takes it past three seconds from that tap.
    EXPECT_TRUE(screens->settings().engineBusyNote());
    pass(std::chrono::milliseconds(1100));
    EXPECT_FALSE(screens->settings().engineBusyNote());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !item("engineBusyNote")->isVisible(); }));

    // With the camera free the update starts, and the button waits for it.
    suite->set(ExtHeartbeat::Key::streaming, false);
    hub->lifecycle().evaluate(false);
    pass(std::chrono::seconds(5));
    ASSERT_FALSE(hub->lifecycle().cameraOccupied());
    render();
    tap(button);
    awaitRequest(Kind::activation, activations);
    render();
    // The button disables itself while the update request is under way.
    EXPECT_FALSE(button->isEnabled());
}

TEST_F(SettingsScreenTest, CopyDiagnosticsPutsTheReportOnTheClipboard) {
    knowInstalled("41");
    published = true;
    suite->set(ExtHeartbeat::Key::version, "41");
    suite->set(ExtHeartbeat::Key::beatAt, 1765717200.0);
    ASSERT_NE(open(), nullptr);
    QGuiApplication::clipboard()->clear();
    tap(item("copyDiagnostics"));
    // The report lists the activated build 41 against the bundled 42, and the heartbeat's version
    // and time read from the suite.
    const QString expected = QStringLiteral("Velmora ? (?) · Direct edition\n") +
                             QStringLiteral("System: ") +
                             QString::fromStdString(SystemFacts::operatingSystemVersion()) +
                             QStringLiteral(
                                 "\nExtension status: Installed\n"
                                 "Virtual camera visible: yes\n"
                                 "Engine activated: 41 · bundled: 42\n"
                                 "Engine heartbeat: 41 at 2025-12-14 13:00:00 +0000");
    // Copying may complete after the tap, so the test keeps settling until the clipboard holds the
    // whole report; if it never does, the clipboard text is printed.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        settleAll();
        return QGuiApplication::clipboard()->text() == expected;
    })) << QGuiApplication::clipboard()->text().toStdString();
    EXPECT_TRUE(QString::fromStdString(SystemFacts::operatingSystemVersion())
                    .contains(QStringLiteral("; kernel ")));
    EXPECT_EQ(text(item("versionLine")), QStringLiteral("Version 1.0 (0)"));
}

// The footer draws the program's own icon, the one its desktop entries name.
TEST_F(SettingsScreenTest, TheFooterShowsTheProgramsIcon) {
    ASSERT_NE(open(), nullptr);
    QQuickItem* icon = item("appIcon");
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->property("hasPicture").toBool());
    // The still picture must come from the program's own icon in the resources.
    EXPECT_EQ(icon->property("still").toUrl(),
              QUrl(QStringLiteral("qrc:/velmora/icons/com.qelvarn.velmora.svg")));
    EXPECT_EQ(icon->size(), QSizeF(56, 56));
}

TEST_F(SettingsScreenTest, SevenShortcutRowsEachRecordTheirOwnShortcut) {
    HotkeyStore& store = state->hotkeys();
    // Only the lag effect's binding is changed before opening, and that action's row is index 5 in
    // the titles below.
    store.setBinding(HotkeyBinding{40, 0x1800, QStringLiteral("Ctrl+Alt+K")}, HotkeyAction::LagFX);
    ASSERT_NE(open(), nullptr);
    const auto rows = all(QStringLiteral("shortcutRow"));
    QStringList titles;
    for (QQuickItem* row : rows) {
        titles << row->property("title").toString();
        EXPECT_EQ(all(QStringLiteral("recorderField"), row).size(), 1);
    }
    EXPECT_EQ(titles,
              (QStringList{"Switch loop / live instantly", "Switch with alignment",
                           "Start / stop recording", "Open / close menu", "Freeze live camera",
                           "Toggle lag effect", "Toggle low bitrate effect"}));
    ASSERT_EQ(rows.size(), 7);
    // Only the changed shortcut offers its reset.
    for (int i = 0; i < 7; ++i) {
        // Every row is assumed to have a reset button; only index 5 shows it.
        EXPECT_EQ(all(QStringLiteral("resetShortcut"), rows[i]).value(0)->isVisible(), i == 5) << i;
    }
    const auto keysOf = [&](int row) {
        // The recorder model is found as a child object of the row's field; a missing one yields
        // an empty list.
        auto* recorder = all(QStringLiteral("recorderField"), rows[row])
                             .value(0)
                             ->findChild<ui::HotkeyRecorderModel*>();
        return recorder ? recorder->keys() : QStringList();
    };
    // The instant action's default shows as Ctrl, Alt, L.
    EXPECT_EQ(keysOf(0), (QStringList{"Ctrl", "Alt", "L"}));

    // Recording the instant action's shortcut: Shift alone is no shortcut, the next one is.
    tap(all(QStringLiteral("shortcutKeycap"), rows[0]).value(0));
    EXPECT_EQ(store.recordingAction(), HotkeyAction::Instant);
    EXPECT_TRUE(all(QStringLiteral("recordingPrompt"), rows[0]).value(0)->isVisible());
    // Shift plus a letter is not taken, and recording stays on the instant action.
    QTest::keyClick(window_.get(), Qt::Key_J, Qt::ShiftModifier);
    EXPECT_EQ(store.recordingAction(), HotkeyAction::Instant);
    // A key no shortcut can hold is refused in one line, and recording goes on.
    QQuickItem* refusal = all(QStringLiteral("rowWarning"), rows[0]).value(0);
    ASSERT_NE(refusal, nullptr);
    EXPECT_FALSE(refusal->isVisible());
    // Ö with Ctrl+Alt cannot be held by a shortcut; the warning names the key and recording goes
    // on.
    QTest::keyClick(window_.get(), Qt::Key_Odiaeresis, Qt::ControlModifier | Qt::AltModifier);
    render();
    EXPECT_EQ(store.recordingAction(), HotkeyAction::Instant);
    EXPECT_TRUE(refusal->isVisible());
    EXPECT_EQ(refusal->property("text").toString(),
              QStringLiteral("\"Ö\" can't be part of a shortcut. Try another key."));
    // Ctrl+Alt+J is taken: recording ends, the warning hides, and the binding is stored with its
    // display text.
    QTest::keyClick(window_.get(), Qt::Key_J, Qt::ControlModifier | Qt::AltModifier);
    render();
    EXPECT_FALSE(refusal->isVisible());
    EXPECT_EQ(store.recordingAction(), std::nullopt);
    EXPECT_EQ(store.binding(HotkeyAction::Instant),
              (HotkeyBinding{38, 0x1800, QStringLiteral("Ctrl+Alt+J")}));
    EXPECT_EQ(keysOf(0), (QStringList{"Ctrl", "Alt", "J"}));
    EXPECT_TRUE(all(QStringLiteral("resetShortcut"), rows[0]).value(0)->isVisible());

    // Escape ends a recording and nothing else: the route stays.
    state->panel().setRoute(MenuRoute::Settings);
    tap(all(QStringLiteral("shortcutKeycap"), rows[3]).value(0));
    EXPECT_EQ(store.recordingAction(), HotkeyAction::Menu);
    QTest::keyClick(window_.get(), Qt::Key_Escape);
    render();
    EXPECT_EQ(store.recordingAction(), std::nullopt);
    EXPECT_EQ(state->panel().route(), MenuRoute::Settings);
    // Escape stores nothing, so the menu binding stays at its default.
    EXPECT_EQ(store.binding(HotkeyAction::Menu), defaultBinding(HotkeyAction::Menu));

    // The reset button returns the default.
    tap(all(QStringLiteral("resetShortcut"), rows[0]).value(0));
    // Reset removes the custom binding, and the keys return to the default.
    EXPECT_FALSE(store.hasCustomBinding(HotkeyAction::Instant));
    EXPECT_EQ(keysOf(0), (QStringList{"Ctrl", "Alt", "L"}));

    // Another field takes a recording over; leaving the screen gives it up.
    tap(all(QStringLiteral("shortcutKeycap"), rows[1]).value(0));
    // Starting row 5 ends row 1's recording. While row 5 records, its reset is hidden although its
    // binding is custom.
    tap(all(QStringLiteral("shortcutKeycap"), rows[5]).value(0));
    EXPECT_EQ(store.recordingAction(), HotkeyAction::LagFX);
    EXPECT_FALSE(all(QStringLiteral("recordingPrompt"), rows[1]).value(0)->isVisible());
    EXPECT_FALSE(all(QStringLiteral("resetShortcut"), rows[5]).value(0)->isVisible());
    // close() destroys the window, and the store is left with no recording.
    close();
    EXPECT_EQ(store.recordingAction(), std::nullopt);
}

TEST_F(SettingsScreenTest, ThePrivacySwitchTellsTheGateOncePerChange) {
    ASSERT_NE(open(), nullptr);
    // Opening tells the gate nothing; calls come only from changes.
    EXPECT_TRUE(telemetryGate->enabledCalls.empty());
    QQuickItem* toggle = item("telemetrySwitch");
    EXPECT_TRUE(toggle->property("checked").toBool());
    tap(toggle);
    // Each tap adds exactly one call, carrying the new value.
    EXPECT_EQ(telemetryGate->enabledCalls, std::vector<bool>{false});
    EXPECT_FALSE(toggle->property("checked").toBool());
    tap(toggle);
    EXPECT_EQ(telemetryGate->enabledCalls, (std::vector<bool>{false, true}));
    // Showing the screen again tells the gate nothing.
    open();
    EXPECT_EQ(telemetryGate->enabledCalls.size(), 2u);
}

// The switch is the stored setting: the program started again shows it off, and its launch
// starts no telemetry.
TEST_F(SettingsScreenTest, ThePrivacySwitchIsStoredAndStaysOffAfterARestart) {
    ASSERT_NE(open(), nullptr);
    tap(item("telemetrySwitch"));
    ASSERT_EQ(telemetryGate->enabledCalls, std::vector<bool>{false});
    // The choice is written to the defaults as off.
    EXPECT_TRUE(modelDefaults->contains(TelemetryGate::kSettingKey));
    EXPECT_FALSE(modelDefaults->boolValue(TelemetryGate::kSettingKey));

    // A restart: a new model over the same defaults, with a gate that stores nothing itself.
    close();
    // Everything but the defaults is dropped and rebuilt, with a fresh fake gate, so the new model
    // can only learn the setting from what was stored.
    engine.reset();
    screens.reset();
    coordinator.reset();
    state.reset();
    telemetryGate = std::make_shared<FakeTelemetry>();
    make(makeThumbnails());
    prepareQmlEngine(qml());
    state->bootstrap();
    render();
    ASSERT_NE(open(), nullptr);
    EXPECT_FALSE(item("telemetrySwitch")->property("checked").toBool());

    // A real gate built over the same defaults, as at launch, must not start while the stored
    // setting is off.
    TelemetryGate launched(main, {.bundle = platform::Bundle::fromInfo(installedRoot, {}),
                                  .userDefaults = modelDefaults});
    launched.start();
    EXPECT_FALSE(launched.isStarted());

    // Switched on again, it is stored on.
    tap(item("telemetrySwitch"));
    // The fresh fake gate sees only this one call.
    EXPECT_EQ(telemetryGate->enabledCalls, std::vector<bool>{true});
    EXPECT_TRUE(modelDefaults->boolValue(TelemetryGate::kSettingKey));
}

TEST_F(SettingsScreenTest, TheMirrorSwitchIsTheHomePreviewsOneSetting) {
    ASSERT_NE(open(), nullptr);
    QQuickItem* toggle = item("mirrorSwitch");
    EXPECT_TRUE(toggle->property("checked").toBool());
    tap(toggle);
    // The switch is the preview model's setting, and it is stored as false under mirrorPreview.
    EXPECT_FALSE(screens->preview().mirrorPreview());
    EXPECT_EQ(modelDefaults->object("mirrorPreview"), nlohmann::json(false));

    // The home screen's camera picture follows it, and a change there shows here.
    close();
    QQuickItem* home = loadFile(QStringLiteral("home/HomeScreen.qml"), QSize(400, 620));
    ASSERT_NE(home, nullptr);
    auto* camera = child(child(home, "cameraCard"), "livePicture");
    EXPECT_FALSE(camera->property("mirrored").toBool());
    // A change made through the preview model, not the screen, reaches both the home picture and
    // the reopened switch.
    screens->preview().setMirrorPreview(true);
    EXPECT_TRUE(camera->property("mirrored").toBool());
    ASSERT_NE(open(), nullptr);
    EXPECT_TRUE(item("mirrorSwitch")->property("checked").toBool());
}

TEST_F(SettingsScreenTest, WithoutAnUpdateAddressThereIsNoUpdateCheck) {
    ASSERT_NE(open(), nullptr);
    // With no update address, all three update items stay hidden.
    EXPECT_FALSE(item("checkForUpdates")->isVisible());
    EXPECT_FALSE(item("updateOutcome")->isVisible());
    EXPECT_FALSE(item("downloadUpdate")->isVisible());
}

TEST_F(SettingsScreenTest, ReplayingTheSetupGuideOpensOnboarding) {
    // The route starts at Settings, so the move to Onboarding is the tap's doing.
    state->panel().setRoute(MenuRoute::Settings);
    ASSERT_NE(open(), nullptr);
    tap(item("replaySetupGuide"));
    EXPECT_EQ(state->panel().route(), MenuRoute::Onboarding);
}

TEST_F(SettingsScreenTest, TheUninstallRowAsksForConfirmation) {
    // The confirmation itself is the panel's, above any screen.
    ASSERT_NE(open(), nullptr);
    ASSERT_NE(hub->uninstaller(), nullptr);
    tap(item("uninstallButton"));
    settle();
    // The tap only moves the uninstaller to confirming; no deactivation request is sent.
    EXPECT_EQ(hub->uninstaller()->phase(), Uninstaller::Phase::Confirming);
    EXPECT_EQ(service->count(Kind::deactivation), 0u);
}

TEST_F(SettingsScreenTest, LaunchAtLoginWritesTheAutostartEntryAndShowsItsRealState) {
    const fs::path entry =
        platform::XdgPaths::configHome() / "autostart/com.qelvarn.velmora.desktop";
    ASSERT_NE(open(), nullptr);
    QQuickItem* toggle = item("launchAtLoginSwitch");
    EXPECT_FALSE(toggle->property("checked").toBool());
    tap(toggle);
    EXPECT_TRUE(fs::exists(entry));
    EXPECT_TRUE(toggle->property("checked").toBool());
    tap(toggle);
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(toggle->property("checked").toBool());

    // An entry the desktop skips reads off; a write that fails falls back to the real state.
    fs::create_directories(entry.parent_path());
    // An entry marked Hidden exists on disk, yet the switch reads off.
    std::ofstream(entry) << "[Desktop Entry]\nHidden=true\n";
    open();
    toggle = item("launchAtLoginSwitch");
    EXPECT_FALSE(toggle->property("checked").toBool());
    fs::remove(entry);
    fs::remove(entry.parent_path());
    // A regular file where the autostart folder belongs makes writing the entry fail; the switch
    // must stay off and the failure must be logged.
    std::ofstream(entry.parent_path()) << "a file where the folder belongs";
    test::LogCapture log("LaunchAtLogin");
    tap(toggle);
    EXPECT_FALSE(toggle->property("checked").toBool());
    EXPECT_FALSE(log.lines().empty());
    // The blocking file is removed so later tests can use that path.
    fs::remove(entry.parent_path());
}

TEST_F(SettingsScreenTest, TheSourceCameraPickerPublishesEachChoice) {
    // The second camera's name carries markup, which must be shown as plain text.
    recorderCameras->setDevices({kDesk, platform::CameraDevice{"usb", "<b>USB</b> Camera"}});
    state->recorder().refreshCameras();
    settleAll();
    ASSERT_NE(open(), nullptr);
    QQuickItem* picker = item("cameraPicker");
    ASSERT_TRUE(picker->isVisible());
    EXPECT_FALSE(item("noCameras")->isVisible());
    EXPECT_EQ(picker->property("displayText").toString(),
              QString::fromStdString(kDesk.localizedName))
        << "the camera in use shows from the start";
    // The count is kept so that exactly one more write is expected from the choice.
    const auto writes = publisher->written.size();
    // Emitting activated with index 1 stands for choosing the second camera from the list.
    ASSERT_TRUE(QMetaObject::invokeMethod(picker, "activated", Q_ARG(int, 1)));
    render();
    EXPECT_EQ(state->recorder().selectedCameraUID(), "usb");
    EXPECT_EQ(publisher->written.size(), writes + 1);
    EXPECT_EQ(picker->property("currentIndex").toInt(), 1);
    EXPECT_EQ(picker->property("displayText").toString(), "<b>USB</b> Camera");

    // With no cameras, the picker hides and a note takes its place.
    recorderCameras->setDevices({});
    state->recorder().refreshCameras();
    settleAll();
    open();
    EXPECT_TRUE(item("noCameras")->isVisible());
    EXPECT_EQ(text(item("noCameras")), QStringLiteral("No cameras found."));
    EXPECT_FALSE(item("cameraPicker")->isVisible());
}

TEST_F(SettingsScreenTest, TheSourceCameraPickerIsTheKitsInBothAppearances) {
    recorderCameras->setDevices({kDesk, platform::CameraDevice{"usb", "USB Camera"}});
    state->recorder().refreshCameras();
    settleAll();
    for (const auto appearance : {Palette::Appearance::Light, Palette::Appearance::Dark}) {
        SCOPED_TRACE(appearance == Palette::Appearance::Dark ? "dark" : "light");
        palette()->setAppearance(appearance);
        ASSERT_NE(open(), nullptr);
        // The window is painted like the panel, so pixels sampled behind the picker match what
        // users see.
        window_->setColor(palette()->panelBackground());  // as the panel draws it
        render();
        QQuickItem* picker = item("cameraPicker");
        // A kit button: the secondary text colour at 12 % over the card, its chevrons plain.
        const QColor behind = pixel(picker, {-4, picker->height() / 2});
        const QColor fill = pixel(picker, {picker->width() - 30, 4});
        // The fill must equal the secondary text colour blended at 12% over that backdrop, within
        // a tolerance of 6.
        EXPECT_TRUE(test::near(fill, test::over(palette()->textSecondary(), 0.12, behind), 6));
        auto* arrows = picker->property("indicator").value<QQuickItem*>();
        ASSERT_NE(arrows, nullptr);
        // The chevrons must stand out from the fill by more than 200, as contrastIn measures it.
        EXPECT_GT(test::contrastIn(grab(), test::sceneRect(arrows), fill), 200);

        // Its list is a desktop menu inside the panel; Escape closes it alone.
        click(picker);
        auto* list = picker->property("popup").value<QObject*>();
        ASSERT_TRUE(list->property("opened").toBool());
        // The choices are searched from the window's content item rather than from under the
        // picker.
        const QList<QQuickItem*> choices =
            test::itemsNamed(window_->contentItem(), QStringLiteral("pickerChoice"));
        ASSERT_EQ(choices.size(), 2);
        for (QQuickItem* choice : choices) {
            // Each choice is 24 to 28 points tall.
            EXPECT_GE(choice->height(), 24);
            EXPECT_LE(choice->height(), 28);
        }
        // The list must stay inside the 400 by 620 window less 4 points on every side.
        EXPECT_TRUE(QRectF(4, 4, 392, 612).contains(test::popupRect(list)));
        key(Qt::Key_Escape);
        EXPECT_FALSE(list->property("visible").toBool());
    }
}

TEST_F(SettingsScreenTest, LiveEffectsWaitForTheNewestEngine) {
    // Before any daemon status, live effects are unsupported: the controls are dimmed to half
    // opacity and disabled, and the caption says what they need.
    ASSERT_FALSE(state->liveFXSettings().liveFXSupported());
    ASSERT_NE(open(), nullptr);
    QQuickItem* controls = item("liveEffectsControls");
    EXPECT_DOUBLE_EQ(controls->opacity(), 0.5);
    EXPECT_FALSE(controls->isEnabled());
    EXPECT_TRUE(text(item("liveEffectsCaption")).startsWith(QStringLiteral("Live effects need")));

    // Reporting build 42 makes them supported; after a render the controls are fully opaque and
    // enabled.
    knowInstalled("42");
    ASSERT_TRUE(state->liveFXSettings().liveFXSupported());
    render();
    EXPECT_DOUBLE_EQ(controls->opacity(), 1.0);
    EXPECT_TRUE(controls->isEnabled());
    EXPECT_TRUE(text(item("liveEffectsCaption")).startsWith(QStringLiteral("Effects apply")));
    tap(item("transitionCoverSwitch"));
    // The tap turned the transition cover on.
    EXPECT_NE(state->liveFXSettings().liveFX().transitionCover, false);
}

}  // namespace
}  // namespace velmora::uitest
namespace velmora::uitest {
namespace {

// A screen reader's Press opens the camera picker's list and chooses a camera, as clicks do.
TEST_F(SettingsScreenTest, APressFromAScreenReaderOpensTheCameraPickerAndChooses) {
    recorderCameras->setDevices({kDesk, platform::CameraDevice{"usb", "USB Camera"}});
    state->recorder().refreshCameras();
    settleAll();
    ASSERT_NE(open(), nullptr);
    QQuickItem* picker = item("cameraPicker");
    // press goes through the accessibility action interface as a screen reader would, checking
    // that the element offers Press before invoking it.
    const auto press = [](QObject* element) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(element);
        QAccessibleActionInterface* actions = face != nullptr ? face->actionInterface() : nullptr;
        ASSERT_NE(actions, nullptr);
        ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        actions->doAction(QAccessibleActionInterface::pressAction());
    };
    press(picker);
    render();
    // The press opened the picker's list.
    EXPECT_TRUE(picker->property("popup").value<QObject*>()->property("visible").toBool());
    const QList<QQuickItem*> choices =
        test::itemsNamed(window_->contentItem(), QStringLiteral("pickerChoice"));
    ASSERT_EQ(choices.size(), 2);
    // The second choice is named for screen readers by its camera.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(choices[1])->text(QAccessible::Name),
              QStringLiteral("USB Camera"));
    press(choices[1]);
    render();
    // Pressing the choice selects the usb camera, as a click does.
    EXPECT_EQ(state->recorder().selectedCameraUID(), "usb");
}

}  // namespace
}  // namespace velmora::uitest
