#pragma once

#include <QObject>
#include <QPointF>
#include <QRectF>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "Velmora/core/model/AppMode.h"
#include "Velmora/shell/OutsideClickSource.h"
#include "Velmora/shell/PanelSurface.h"
#include "Velmora/shell/Placement.h"
#include "Velmora/shell/ScreenLayout.h"
#include "Velmora/shell/StatusItem.h"

namespace velmora {

class AppState;
class MainQueue;

// The tray icon and the floating panel under it. The icon follows the mode (its own image while
// looping) and pulses in coral while a recording runs; a click on it opens or closes the panel.
// Whether the panel is open is the model's PanelState alone: the controller's own openings and
// closings go through it (PanelState::openMenu, closeMenu) and show or hide the window at once;
// the window follows the model's other openings and closings on a later turn of the main queue,
// so that no code of the controller runs inside an operation of the model. Every showing of the
// window is reported by panelOpened(), every hiding by panelClosed(). The
// panel takes the size of its content after each route change and opens 6 px below the icon (above
// it, for a tray at the bottom edge; beside it for one at the left or the right), or where the icon
// was last seen or clicked, as long as neither the icon's geometry nor the screens' work areas have
// changed since. It is never taller than its screen's work area allows below (or above) the icon,
// so that it never covers the icon (Placement::panelMaximumHeight): the screens scroll instead.
// While no usable position is known it waits for one, 20 tries 50 ms apart, then goes to the corner
// at the bar (Placement::panelCorner). While the desktop has no tray the panel says how it comes
// back (PanelSurface::setTrayMissing). Escape closes it unless a text field is being edited; so
// does a click elsewhere (not on a window shown beside the panel, such as a clip's pop-out
// preview), except while recording, during onboarding, on the icon itself, or while a dialog shown
// above the panel is open (beginModal/endModal).
//
// Create it with create() (closures hold it weakly). Main thread only (the thread of mainQueue,
// which must outlive it, like the model).
class MenuController final : public QObject, public std::enable_shared_from_this<MenuController> {
    Q_OBJECT

public:
    struct Parts {
        std::unique_ptr<StatusItem> statusItem;
        std::unique_ptr<PanelSurface> panel;
        // Null: clicks in other applications are not seen; losing the keyboard closes instead.
        std::unique_ptr<OutsideClickSource> clicks;
        // The desktop's screens; null: ScreenLayout::current.
        std::function<ScreenLayout()> screens;
    };

    static constexpr auto kRetryDelay = std::chrono::milliseconds(50);
    // Positionings without an anchor before the panel goes to the corner.
    static constexpr int kMaxAnchorRetries = 20;
    // Attempts openWhenAnchored makes before it opens without an anchor.
    static constexpr int kMaxOpenAttempts = 40;
    // How long waitForTray waits for a tray, and how often it looks.
    static constexpr auto kTrayWait = std::chrono::seconds(5);
    static constexpr auto kTrayPoll = std::chrono::milliseconds(100);
    // A click on the icon this soon after a click elsewhere closed the panel is the same click
    // (the tray reports it late): it does not reopen the panel.
    static constexpr auto kTriggerAfterOutsideClose = std::chrono::milliseconds(400);

    // Builds the controller, shows the icon for the model's mode and subscribes to the model.
    // Throws std::invalid_argument without a status item or a panel.
    static std::shared_ptr<MenuController> create(AppState& app, MainQueue& mainQueue, Parts parts);
    ~MenuController() override;

    // Opens the panel on its start route and shows the window (again, when it is open).
    void open();
    // Closes the panel and hides the window.
    void close();
    void toggle();

    // Opens as soon as the icon has a usable position, or after kMaxOpenAttempts tries.
    void openWhenAnchored(int attempt);
    // Calls done(true) as soon as the desktop has a tray for the icon, or done(false) when none
    // has come within kTrayWait (a bar that starts with the session comes a moment after the
    // program). Not called once the controller is gone.
    void waitForTray(std::function<void(bool found)> done);
    // Sizes the panel to its content (only sizes above 10 x 10) and places it.
    void refit();
    void positionPanel();

    // The icon's rectangle on screen as the tray gives it (no validity test); none without one.
    [[nodiscard]] std::optional<QRectF> statusButtonScreenRect() const;

    // The icon's rectangle when the tray gives it, else the last one known: the icon's rectangle
    // when the panel was last placed by it, or the pointer's on the last click on the icon (trays
    // that give no geometry). The panel and the toasts anchor there, also when the shortcut opens
    // the panel. None before the first click on such a tray, and once the icon's geometry or the
    // screens (their work areas) differ from what they were when it was remembered: a bar that
    // moved took the icon with it.
    [[nodiscard]] std::optional<QRectF> lastKnownAnchor() const;

    // The anchor placement may use: lastKnownAnchor, with the edge its tray lies at and the
    // available area of its screen. None when there is none or it is not at a screen's edge.
    struct Anchor {
        QRectF rect;
        Placement::AnchorEdge edge;
        QRectF available;
    };
    [[nodiscard]] std::optional<Anchor> anchorRect() const;
    // The panel's frame while it is open; none while closed.
    [[nodiscard]] std::optional<QRectF> openPanelFrame() const;

    // The key monitor while open: Escape closes the panel and is consumed, unless a text field is
    // being edited; other keys pass.
    bool handleKeyDown(int key);
    // A press somewhere on the desktop while open.
    void handleOutsideClick(QPointF pointer);

    // A dialog shown above the panel: while one is open (depth above 0) nothing closes the panel
    // but an explicit close.
    Q_INVOKABLE void beginModal();
    Q_INVOKABLE void endModal();
    [[nodiscard]] int modalDepth() const { return modalDepth_; }

    // The name of the icon image for mode: "MenuBarIconLoop" while looping, else "MenuBarIcon".
    [[nodiscard]] static QString statusIconName(AppMode mode);
    void updateStatusIcon(AppMode mode, bool recording);

    // The model's open flag (PanelState::menuOpen).
    [[nodiscard]] bool isOpen() const;
    [[nodiscard]] int anchorRetries() const { return anchorRetries_; }
    [[nodiscard]] StatusItem& statusItem() const { return *statusItem_; }
    [[nodiscard]] PanelSurface& panel() const { return *panel_; }

signals:
    // The window was shown.
    void panelOpened();
    // The window was hidden.
    void panelClosed();

private:
    MenuController(AppState& app, MainQueue& mainQueue, Parts parts);
    void subscribe();
    void showPanel();
    void hidePanel();
    // Shows or hides the window as the model's open flag says.
    void followMenuOpen();
    void removeEventMonitors();
    void pollTray(std::function<void(bool found)> done, std::chrono::nanoseconds waited);
    void startRecordingPulse();
    void statusTriggered(QPointF pointer);
    void scheduleRefit();
    // Runs fn on the main queue after delay, unless the controller is gone by then.
    void later(std::chrono::nanoseconds delay, std::function<void(MenuController&)> fn);
    [[nodiscard]] ScreenLayout screens() const;
    // Remembers rect as the anchor for the icon and the screens as they are now.
    void rememberAnchor(const QRectF& rect);
    // The tallest the panel may be where it goes now; none without a screen.
    [[nodiscard]] std::optional<double> heightLimit() const;
    [[nodiscard]] bool isRecording() const;

    AppState& app_;
    MainQueue& mainQueue_;
    const std::unique_ptr<StatusItem> statusItem_;
    const std::unique_ptr<PanelSurface> panel_;
    const std::unique_ptr<OutsideClickSource> clicks_;
    const std::function<ScreenLayout()> screens_;

    int anchorRetries_ = 0;
    int modalDepth_ = 0;
    bool refitPending_ = false;
    bool clickMonitorInstalled_ = false;
    // The last anchor known (lastKnownAnchor), with the icon's geometry and the screens it holds
    // for.
    struct RememberedAnchor {
        QRectF rect;
        std::optional<QRectF> icon;
        ScreenLayout screens;
    };
    std::optional<RememberedAnchor> lastAnchor_;
    // When a click elsewhere last closed the panel, on the main queue's clock.
    std::optional<std::chrono::nanoseconds> outsideClosedAt_;
    QMetaObject::Connection deactivation_;
};

}  // namespace velmora
