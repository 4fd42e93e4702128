#include <QAccessible>

#include "tests/Velmora/qml/QmlHarness.h"
#include "tests/Velmora/ui/ModelFixture.h"

namespace velmora::test {
namespace {

// Whether the item takes input a user gives it: a button, switch, check box, menu item, text
// field, slider or combo box, a mouse area that takes clicks, or a press area.
bool interactive(QQuickItem* item) {
    for (const char* type :
         {"QQuickAbstractButton", "QQuickTextInput", "QQuickTextEdit", "QQuickSlider",
          "QQuickComboBox", "QQuickSpinBox", "velmora::ui::ForcePressArea"}) {
        if (item->inherits(type)) {
            return true;
        }
    }
    return item->inherits("QQuickMouseArea") &&
           item->property("acceptedButtons").toInt() != Qt::NoButton;
}

// The roles under which assistive technology offers a control.
bool controlRole(QAccessible::Role role) {
    switch (role) {
        case QAccessible::Button:
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::Slider:
        case QAccessible::ComboBox:
        case QAccessible::SpinBox:
        case QAccessible::EditableText:
        case QAccessible::MenuItem:
        case QAccessible::Link:
        case QAccessible::ButtonMenu:
        case QAccessible::ButtonDropDown:
            return true;
        default:
            return false;
    }
}

// A readable path to the item, for the failure message.
std::string pathOf(QQuickItem* item) {
    std::string path;
    for (QQuickItem* at = item; at != nullptr; at = at->parentItem()) {
        const QString name = at->objectName().isEmpty()
                                 ? QString::fromLatin1(at->metaObject()->className())
                                 : at->objectName();
        path = name.toStdString() + (path.empty() ? "" : "/") + path;
    }
    return path;
}

// Every shown, enabled control under root whose accessible element (the control itself or the
// nearest item above it that assistive technology sees as more than a plain item) is no named
// control.
std::vector<std::string> unnamedControls(QQuickItem* root) {
    std::vector<std::string> found;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (!item->isVisible() || !item->isEnabled()) {
            return;
        }
        if (interactive(item)) {
            QAccessibleInterface* element = nullptr;
            for (QQuickItem* at = item; at != nullptr; at = at->parentItem()) {
                QAccessibleInterface* face = QAccessible::queryAccessibleInterface(at);
                if (face != nullptr && face->role() != QAccessible::Client &&
                    face->role() != QAccessible::NoRole) {
                    element = face;
                    break;
                }
            }
            if (element == nullptr || !controlRole(element->role()) ||
                element->text(QAccessible::Name).trimmed().isEmpty()) {
                found.push_back(pathOf(item));
            }
        }
        for (QQuickItem* child : item->childItems()) {
            walk(child);
        }
    };
    walk(root);
    return found;
}

class AccessibilityTest : public QmlTest {
protected:
    void expectEveryControlNamed(QQuickItem* panel, const char* scene) {
        settle();
        for (const std::string& path : unnamedControls(panel)) {
            ADD_FAILURE() << scene << ": no accessible name or control role: " << path;
        }
    }
};

TEST_F(AccessibilityTest, EveryControlOfEveryScreenHasANameAndARole) {
    for (const char* id : {"C1", "C2"}) {
        clips->save(uitest::clipRecord(id, 1'700'000'000 + (id[1] - '0')));
    }
    state->bootstrap();
    state->panel().setMenuOpen(true);
    settleAll();
    QQuickItem* panel = loadUrl(QString::fromLatin1(kPanelRootUrl), QSize(400, 620));
    ASSERT_NE(panel, nullptr);
    const std::pair<MenuRoute, const char*> routes[] = {{MenuRoute::Home, "home"},
                                                        {MenuRoute::Record, "record"},
                                                        {MenuRoute::Library, "library"},
                                                        {MenuRoute::Settings, "settings"},
                                                        {MenuRoute::Onboarding, "onboarding"}};
    for (const auto& [route, name] : routes) {
        state->panel().setRoute(route);
        expectEveryControlNamed(panel, name);
    }
    state->cameraSwitch().requestTransition(
        TransitionTarget::loop(state->clipShelf().clips().front()));
    expectEveryControlNamed(panel, "studio, to the loop");
    state->cameraSwitch().activateLoop(state->clipShelf().clips().front());
    state->cameraSwitch().requestTransition(TransitionTarget::live());
    expectEveryControlNamed(panel, "studio, to live");
    state->panel().setRoute(MenuRoute::Home);
    expectEveryControlNamed(panel, "home, looping");
}

TEST_F(AccessibilityTest, APressFromAScreenReaderWalksTheSetupGuide) {
    state->panel().setRoute(MenuRoute::Onboarding);
    QQuickItem* panel = loadUrl(QString::fromLatin1(kPanelRootUrl), QSize(400, 620));
    ASSERT_NE(panel, nullptr);
    const auto title = [&] { return child(panel, "cardTitle")->property("text").toString(); };
    EXPECT_EQ(title(), "Welcome to Velmora");
    ASSERT_TRUE(pressAccessibly(child(panel, "footerButton")));
    settle();
    EXPECT_EQ(title(), "Allow camera access");
    ASSERT_TRUE(pressAccessibly(child(panel, "footerButton")));
    settle();
    ASSERT_EQ(title(), "Install the camera");

    // A pending install request holds the footer: a press does nothing.
    ASSERT_TRUE(pressAccessibly(child(panel, "action-install")->childItems().at(0)));
    settle();
    QQuickItem* footer = child(panel, "footerButton");
    ASSERT_FALSE(footer->isEnabled());
    pressAccessibly(footer);
    settle();
    EXPECT_EQ(title(), "Install the camera");
}

// A button whose QML says nothing of the Press action answers it as a click all the same: home's
// settings button, and the record screen's round button, which starts the recording.
TEST_F(AccessibilityTest, EveryButtonAnswersPressAsAClick) {
    state->bootstrap();
    state->panel().setMenuOpen(true);
    settleAll();
    QQuickItem* panel = loadUrl(QString::fromLatin1(kPanelRootUrl), QSize(400, 620));
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(pressAccessibly(child(panel, "settingsButton")));
    settle();
    EXPECT_EQ(state->panel().route(), MenuRoute::Settings);

    state->panel().setRoute(MenuRoute::Record);
    settle();
    QQuickItem* round = child(panel, "primaryButton");
    ASSERT_TRUE(round->isEnabled());
    const QString idle = round->property("face").toString();
    ASSERT_TRUE(pressAccessibly(round));
    settle();
    EXPECT_NE(round->property("face").toString(), idle) << "the press started nothing";
}

// A control the user cannot use tells assistive technology so, and is no longer offered for focus:
// the footer's button while an install request is pending, and a kit button inside a disabled
// item.
TEST_F(AccessibilityTest, ADisabledControlReportsItselfDisabled) {
    state->panel().setRoute(MenuRoute::Onboarding);
    QQuickItem* panel = loadUrl(QString::fromLatin1(kPanelRootUrl), QSize(400, 620));
    ASSERT_NE(panel, nullptr);
    const auto stateOf = [](QQuickItem* item) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(item);
        return face != nullptr ? face->state() : QAccessible::State();
    };
    QQuickItem* footer = child(panel, "footerButton");
    EXPECT_FALSE(stateOf(footer).disabled);
    EXPECT_TRUE(stateOf(footer).focusable);
    ASSERT_TRUE(pressAccessibly(footer));
    settle();
    ASSERT_TRUE(pressAccessibly(child(panel, "footerButton")));
    settle();
    ASSERT_TRUE(pressAccessibly(child(panel, "action-install")->childItems().at(0)));
    settle();
    footer = child(panel, "footerButton");
    ASSERT_FALSE(footer->isEnabled());
    EXPECT_TRUE(stateOf(footer).disabled);
    EXPECT_FALSE(stateOf(footer).focusable);

    // Disabled by the item that holds it.
    QQuickItem* holder =
        load(QStringLiteral("Item { width: 200; height: 60; enabled: false\n"
                            "  PrimaryButton { objectName: \"held\"; text: \"Held\" } }\n"));
    ASSERT_NE(holder, nullptr);
    QQuickItem* held = child(holder, "held");
    EXPECT_TRUE(stateOf(held).disabled);
    holder->setEnabled(true);
    EXPECT_FALSE(stateOf(held).disabled);
    EXPECT_TRUE(stateOf(held).focusable);
}

TEST_F(AccessibilityTest, TabReachesTheControlsWithAVisibleFocusAndReturnActivates) {
    state->panel().setRoute(MenuRoute::Onboarding);
    QQuickItem* panel = loadUrl(QString::fromLatin1(kPanelRootUrl), QSize(400, 620));
    ASSERT_NE(panel, nullptr);
    QQuickItem* footer = child(panel, "footerButton");
    int tabs = 0;
    while (!footer->hasActiveFocus() && tabs < 20) {
        key(Qt::Key_Tab);
        ++tabs;
    }
    ASSERT_TRUE(footer->hasActiveFocus()) << "Tab never reached the footer's button";
    EXPECT_TRUE(child(footer, "focusRing")->isVisible());
    key(Qt::Key_Return);
    EXPECT_EQ(child(panel, "cardTitle")->property("text").toString(), "Allow camera access");
    footer->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    ASSERT_EQ(child(panel, "cardTitle")->property("text").toString(), "Install the camera");

    // Shift+Tab goes back to the install button and takes the ring along.
    footer->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_FALSE(footer->hasActiveFocus());
    EXPECT_FALSE(child(footer, "focusRing")->isVisible());
    QQuickItem* install = child(panel, "action-install")->childItems().at(0);
    EXPECT_TRUE(install->hasActiveFocus());
    EXPECT_TRUE(child(install, "focusRing")->isVisible());
}

// The keyboard's walks, with the animations driven by hand: a stop is looked at once what it
// brings out has shown.
class KeyboardWalkTest : public AccessibilityTest {
protected:
    void SetUp() override {
        AccessibilityTest::SetUp();
        driver_.install();
        animations = &driver_;
    }
    void TearDown() override {
        driver_.uninstall();
        AccessibilityTest::TearDown();
    }
    ManualAnimationDriver driver_;
};

// Home with the camera installed and two clips, the older one pinned: from a fresh panel Tab walks
// every control in the order they show, each with its ring, a clip row showing its buttons while
// the keyboard is on it; Shift+Tab walks back the same way; Space and Return activate.
TEST_F(KeyboardWalkTest, TabAndShiftTabWalkHomeAndSpaceAndReturnActivate) {
    for (const char* id : {"C1", "C2"}) {
        ClipMetadata clip = uitest::clipRecord(id, 1'700'000'000 + (id[1] - '0'));
        clip.name = std::string("Take ") + id;
        clips->save(clip);
    }
    startWithDaemon();
    state->clipShelf().togglePin(state->clipShelf().clips().back());
    settleAll();
    ASSERT_TRUE(state->extension().installed());
    QQuickItem* panel = loadUrl(QString::fromLatin1(kPanelRootUrl), QSize(400, 620));
    ASSERT_NE(panel, nullptr);
    const QStringList forward = tabWalk();
    const QStringList expected{"Lag",
                               "Freeze",
                               "Low bitrate",
                               "Switch to loop",
                               "Record",
                               "Library",
                               "Take C2",
                               "Change loop style",
                               "Rename clip",
                               "Pin as Ctrl+Alt+L go-to",
                               "Delete clip",
                               "Take C1",
                               "Change loop style",
                               "Rename clip",
                               "Unpin (Ctrl+Alt+L go-to)",
                               "Delete clip",
                               "Settings",
                               "Quit"};
    EXPECT_EQ(forward, expected);
    QStringList back = expected;
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(tabWalk(true), back);

    // Space on a chip turns its effect on; Return on Record opens the record screen. (The walk
    // back ended on Quit.)
    ASSERT_EQ(accessibleName(tab()), "Lag");
    ASSERT_EQ(accessibleName(tab()), "Freeze");
    key(Qt::Key_Space);
    EXPECT_EQ(state->liveFXSettings().effect(), LiveFXChoice::Freeze);
    for (int i = 0; i < 3; ++i) {
        tab();
    }
    ASSERT_EQ(accessibleName(window_->activeFocusItem()), "Record");
    key(Qt::Key_Return);
    EXPECT_EQ(state->panel().route(), MenuRoute::Record);
}

// Without the camera (no chips), a fresh panel's first Tab goes to a control the user sees, not
// to the pinned clip's pin; Tab from a fresh panel reaches Record and Settings.
TEST_F(KeyboardWalkTest, TabFromAFreshPanelReachesRecordAndSettingsOnHome) {
    clips->save(uitest::clipRecord("C1", 1'700'000'001));
    state->bootstrap();
    state->clipShelf().togglePin(state->clipShelf().clips().front());
    settleAll();
    QQuickItem* panel = loadUrl(QString::fromLatin1(kPanelRootUrl), QSize(400, 620));
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(accessibleName(tab()), "Switch to loop");
    key(Qt::Key_Space);
    EXPECT_TRUE(state->clipShelf().pinnedClipId().has_value()) << "the pin was pressed";
    EXPECT_EQ(state->panel().route(), MenuRoute::Studio);

    state->panel().setRoute(MenuRoute::Home);
    settle();
    const QStringList stops = tabWalk();
    EXPECT_TRUE(stops.contains("Record")) << stops.join(", ").toStdString();
    EXPECT_TRUE(stops.contains("Set up camera")) << stops.join(", ").toStdString();
    EXPECT_TRUE(stops.contains("Settings")) << stops.join(", ").toStdString();
}

// A list longer than home shows: Tab walks every clip, each row coming into sight as the
// keyboard comes to it.
TEST_F(KeyboardWalkTest, TabWalksEveryClipOfALongListIntoSight) {
    constexpr int kClips = 8;
    for (int i = 1; i <= kClips; ++i) {
        ClipMetadata clip = uitest::clipRecord("C" + std::to_string(i), 1'700'000'000 + i);
        clip.name = "Take " + std::to_string(i);
        clips->save(clip);
    }
    state->bootstrap();
    settleAll();
    QQuickItem* panel = loadUrl(QString::fromLatin1(kPanelRootUrl), QSize(400, 620));
    ASSERT_NE(panel, nullptr);
    QQuickItem* list = child(panel, "clipList");
    ASSERT_NE(list, nullptr);
    QStringList rows;
    for (int i = 0; i < 120; ++i) {
        QQuickItem* at = tab();
        const QString name = at != nullptr ? accessibleName(at) : QString();
        if (name.isEmpty() || name == "Settings" || rows.contains(name)) {
            break;
        }
        if (name.startsWith("Take ")) {
            rows << name;
            EXPECT_TRUE(sceneRect(list).contains(sceneRect(at).center()))
                << name.toStdString() << " is out of sight";
        }
    }
    EXPECT_EQ(rows.size(), kClips) << rows.join(", ").toStdString();
}

// Record, studio and library: Tab walks each screen's controls and the header's Back, each with
// its ring (the library's hover-only buttons show while the keyboard is on the tile), Shift+Tab
// walks back; Space and Return activate the control the keyboard is on.
TEST_F(KeyboardWalkTest, TabWalksTheRecordStudioAndLibraryScreens) {
    ClipMetadata clip = uitest::clipRecord("C1", 1'700'000'001);
    clip.name = "Take C1";
    clips->save(clip);
    state->bootstrap();
    state->panel().setMenuOpen(true);
    settleAll();
    QQuickItem* panel = loadUrl(QString::fromLatin1(kPanelRootUrl), QSize(400, 620));
    ASSERT_NE(panel, nullptr);
    // The walks as cycles from the first expected stop.
    const auto from = [](QStringList walk, const QString& first) {
        const qsizetype at = walk.indexOf(first);
        return at < 0 ? walk : walk.mid(at) + walk.first(at);
    };
    const auto walksBothWays = [&](const QStringList& expected) {
        const QStringList forward = from(tabWalk(), expected.front());
        EXPECT_EQ(forward, expected) << forward.join(", ").toStdString();
        QStringList back = expected;
        std::reverse(back.begin(), back.end());
        const QStringList backward = from(tabWalk(true), back.front());
        EXPECT_EQ(backward, back) << backward.join(", ").toStdString();
    };

    state->panel().setRoute(MenuRoute::Library);
    settle();
    walksBothWays({"Back", "Import", "Take C1", "Loop this clip", "More actions"});
    for (int i = 0; i < 5 && accessibleName(window_->activeFocusItem()) != "Take C1"; ++i) {
        tab();
    }
    key(Qt::Key_Return);
    ASSERT_EQ(state->panel().route(), MenuRoute::Studio);

    walksBothWays({"Back", "Ghost", "Start loop"});

    state->panel().setRoute(MenuRoute::Record);
    settle();
    walksBothWays({"Back", "Cancel", "Start recording"});
}

}  // namespace
}  // namespace velmora::test
