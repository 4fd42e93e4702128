#pragma once

#include <QObject>
#include <QString>

#include <memory>

#include "Velmora/core/model/MenuRoute.h"
#include "Velmora/core/model/SettingsScrollTarget.h"
#include "platform/Defaults.h"

namespace velmora {

// The menu panel's own state: the screen it shows (route), the home screen's one-line notice,
// the settings section to scroll to, whether the panel is open, and the home screen's
// picture-in-picture switch. It is the only record of whether the panel is open: whoever opens or
// closes the panel sets it here, and the panel's window, the camera switch and the coordinator
// follow menuOpenChanged.
//
// The rules: leaving the record screen, and closing the panel, drop an armed recording start
// (announced by armedStartDropped(); a recording that runs already goes on). A change of route
// drops the notice. Every opening and closing (openMenu, closeMenu) shows the start route: home
// once the standard default "didCompleteOnboarding" is true, else onboarding; a closing also drops
// the notice. pipHidden is read from the program's own defaults at creation and stored there at
// every set, also to the same value.
//
// It is also what the screens read: the QML singleton `PanelState` of the import "Velmora.Model";
// route, settingsScrollTarget and pipHidden are writable there, notice and menuOpen are not.
// Each property announces its own change, only when its value changed.
//
// Main thread only.
class PanelState final : public QObject {
    Q_OBJECT
    Q_PROPERTY(velmora::menuroute::MenuRoute route READ route WRITE setRoute NOTIFY routeChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(
        velmora::settingsscrolltarget::SettingsScrollTarget settingsScrollTarget READ
            settingsScrollTarget WRITE setSettingsScrollTarget NOTIFY settingsScrollTargetChanged)
    Q_PROPERTY(bool menuOpen READ menuOpen NOTIFY menuOpenChanged)
    Q_PROPERTY(bool pipHidden READ pipHidden WRITE setPipHidden NOTIFY pipHiddenChanged)

public:
    static constexpr const char* kPipHiddenKey = "pipHidden";
    static constexpr const char* kDidCompleteOnboardingKey = "didCompleteOnboarding";

    // userDefaults: the program's own defaults, where pipHidden and "didCompleteOnboarding" live;
    // null: pipHidden is neither read nor stored, and onboarding reads as not done.
    explicit PanelState(std::shared_ptr<platform::Defaults> userDefaults,
                        QObject* parent = nullptr);

    [[nodiscard]] MenuRoute route() const { return route_; }
    // Any route but the record screen drops an armed recording start, also the route shown
    // already; a change of route drops the notice.
    void setRoute(MenuRoute route);

    // One line the home screen shows about what just happened there; empty for none. It goes with
    // the next change of route, and the coordinator drops it when the panel closes.
    [[nodiscard]] const QString& notice() const { return notice_; }
    // Shows the home screen with notice.
    void showHome(const QString& notice);
    void clearNotice();

    [[nodiscard]] SettingsScrollTarget settingsScrollTarget() const {
        return settingsScrollTarget_;
    }
    void setSettingsScrollTarget(SettingsScrollTarget target);

    [[nodiscard]] bool menuOpen() const { return menuOpen_; }
    // Closing drops an armed recording start, as leaving the record screen does.
    void setMenuOpen(bool open);
    // The screen every opening and closing shows: home once onboarding is done, else onboarding.
    [[nodiscard]] MenuRoute startRoute() const;
    // Opens the panel on the start route; also when it is open already. Announces menuOpened().
    void openMenu();
    // Closes the panel, drops the notice and leaves the start route for the next opening; also
    // when it is closed already.
    void closeMenu();
    void toggleMenu();

    [[nodiscard]] bool pipHidden() const { return pipHidden_; }
    // Every set, also to the same value, stores "pipHidden".
    void setPipHidden(bool hidden);

signals:
    void routeChanged();
    void noticeChanged();
    void settingsScrollTargetChanged();
    void menuOpenChanged();
    void pipHiddenChanged();
    // openMenu() ran: the panel opened, or was asked to open while open.
    void menuOpened();
    // An armed recording start is to be dropped: the record screen was left or the panel closed.
    void armedStartDropped();

private:
    const std::shared_ptr<platform::Defaults> userDefaults_;
    MenuRoute route_ = MenuRoute::Home;
    QString notice_;
    SettingsScrollTarget settingsScrollTarget_ = SettingsScrollTarget::None;
    bool menuOpen_ = false;
    bool pipHidden_ = false;
};

}  // namespace velmora
