/*
 * Wires the model, the tray icon and the panel window together. create() builds the controller and
 * subscribes it. Model changes update the icon or are replayed on a later queue turn, while the
 * controller's own openings and closings go through PanelState and then show or hide the window.
 * While the window is shown, a key monitor and either an outside-click source or the window's
 * deactivation signal feed handleKeyDown and handleOutsideClick. refit and positionPanel size and
 * place the window from the icon's rectangle or a remembered one, retrying on the queue through
 * later(), which holds the controller weakly.
 */
#include "Velmora/shell/MenuController.h"

#include <QColor>
#include <Qt>

#include <algorithm>
#include <stdexcept>

#include "Velmora/core/model/AppState.h"
#include "Velmora/core/model/CameraSwitch.h"
#include "Velmora/core/model/PanelState.h"
#include "Velmora/runtime/MainQueue.h"

namespace velmora {

namespace {

// The light coral of the palette, as a fixed value: the icon's colour while recording.
const QColor kPulseTint = QColor::fromRgbF(1.0F, 107.0F / 255, 107.0F / 255, 1.0F);

// The anchor for an opening by a click when the tray tells no geometry: a small square around
// the pointer.
constexpr double kPointerAnchorSize = 4;

}  // namespace

std::shared_ptr<MenuController> MenuController::create(AppState& app, MainQueue& mainQueue,
                                                       Parts parts) {
    if (!parts.statusItem || !parts.panel) {
        throw std::invalid_argument("MenuController needs a status item and a panel");
    }
    // The constructor is private, hence new instead of make_shared. Subscribing after the
    // shared_ptr exists means weak_from_this already works when any handler first runs.
    std::shared_ptr<MenuController> controller(
        new MenuController(app, mainQueue, std::move(parts)));
    controller->subscribe();
    return controller;
}

MenuController::MenuController(AppState& app, MainQueue& mainQueue, Parts parts)
    : app_(app),
      mainQueue_(mainQueue),
      statusItem_(std::move(parts.statusItem)),
      panel_(std::move(parts.panel)),
      clicks_(std::move(parts.clicks)),
      screens_(std::move(parts.screens)) {}

MenuController::~MenuController() {
    // The monitors' handlers must not outlive the controller.
    removeEventMonitors();
}

void MenuController::subscribe() {
    // Shows the current mode and recording state at once, before any change signal arrives.
    updateStatusIcon(app_.cameraSwitch().mode(), isRecording());
    const auto iconChanged = [this] {
        updateStatusIcon(app_.cameraSwitch().mode(), isRecording());
    };
    // With the controller as context, Qt drops these connections when the controller is destroyed.
    connect(&app_.cameraSwitch(), &CameraSwitch::modeChanged, this, iconChanged);
    connect(&app_.recorder(), &RecordingEngine::stateChanged, this, iconChanged);
    connect(&app_.panel(), &PanelState::routeChanged, this, [this] { scheduleRefit(); });
    // The model opens and closes the panel from inside its operations (a switch closes it): the
    // window follows once the operation is over.
    connect(&app_.panel(), &PanelState::menuOpenChanged, this, [this] {
        // A zero delay still defers the work to a later turn of the main queue, after the model's
        // operation has returned.
        later(std::chrono::nanoseconds::zero(),
              [](MenuController& self) { self.followMenuOpen(); });
    });
    connect(panel_.get(), &PanelSurface::fittingSizeChanged, this, [this] {
        if (isOpen()) {
            scheduleRefit();
        }
    });
    // The window system's close button (where a window manager draws one) only hides the panel.
    connect(panel_.get(), &PanelSurface::closeRequested, this, [this] {
        if (isOpen()) {
            close();
        }
    });
    connect(statusItem_.get(), &StatusItem::triggered, this,
            [this](QPointF pointer) { statusTriggered(pointer); });
    connect(statusItem_.get(), &StatusItem::trayChanged, this, [this] {
        panel_->setTrayMissing(!statusItem_->hasTray());
        if (isOpen()) {
            scheduleRefit();
        }
    });
}

// MARK: - The icon

QString MenuController::statusIconName(AppMode mode) {
    return mode == AppMode::Loop ? QStringLiteral("MenuBarIconLoop")
                                 : QStringLiteral("MenuBarIcon");
}

void MenuController::updateStatusIcon(AppMode mode, bool recording) {
    const QString wanted = statusIconName(mode);
    // The same image stays, so the icon does not flicker.
    if (statusItem_->iconName() != wanted) {
        statusItem_->setIcon(wanted);
    }
    if (recording) {
        startRecordingPulse();
    } else {
        // Leaving recording stops the pulse and clears the coral tint.
        statusItem_->stopPulse();
        statusItem_->setTint(std::nullopt);
    }
}

void MenuController::startRecordingPulse() {
    statusItem_->setTint(kPulseTint);
    // A running pulse is not restarted.
    if (!statusItem_->isPulsing()) {
        statusItem_->startPulse();
    }
}

bool MenuController::isRecording() const {
    return app_.recorder().state().kind == RecordingEngine::State::Case::Recording;
}

// MARK: - Opening and closing

bool MenuController::isOpen() const {
    return app_.panel().menuOpen();
}

void MenuController::open() {
    app_.panel().openMenu();
    showPanel();
}

void MenuController::close() {
    app_.panel().closeMenu();
    hidePanel();
}

void MenuController::toggle() {
    isOpen() ? close() : open();
}

void MenuController::followMenuOpen() {
    const bool open = isOpen();
    // The window only changes when it disagrees with the flag, so a repeated signal does not
    // present the window again.
    if (open && !panel_->isShown()) {
        showPanel();
    } else if (!open && panel_->isShown()) {
        hidePanel();
    }
}

void MenuController::showPanel() {
    panel_->setTrayMissing(!statusItem_->hasTray());
    // Sizing and placing before present makes the window appear where and how large it should be.
    refit();
    panel_->present();
    emit panelOpened();

    // Any monitors from an earlier showing are removed first, so showing an already open panel
    // never installs them twice.
    removeEventMonitors();
    const std::weak_ptr<MenuController> weak = weak_from_this();
    panel_->setKeyMonitor([weak](int key) {
        const auto self = weak.lock();
        // Returning false lets the key pass through to the panel.
        return self && self->handleKeyDown(key);
    });
    // A null source or a failed start leaves the click monitor uninstalled.
    clickMonitorInstalled_ = clicks_ && clicks_->start([weak](QPointF pointer) {
        if (const auto self = weak.lock()) {
            self->handleOutsideClick(pointer);
        }
    });
    if (!clickMonitorInstalled_) {
        // Without a view of other applications' clicks, the panel closes when it loses the
        // keyboard instead.
        deactivation_ = connect(panel_.get(), &PanelSurface::deactivated, this,
                                [this] { handleOutsideClick(QPointF(-1e9, -1e9)); });
    }
    scheduleRefit();
}

void MenuController::hidePanel() {
    removeEventMonitors();
    panel_->hide();
    emit panelClosed();
}

void MenuController::statusTriggered(QPointF pointer) {
    // Example: an outside click closes the panel at 1000 ms and the icon reports a trigger at 1300
    // ms; 300 < 400, so the trigger is swallowed. A trigger at 1500 ms reopens the panel.
    if (!isOpen() && outsideClosedAt_ &&
        mainQueue_.clock()->now() - *outsideClosedAt_ < kTriggerAfterOutsideClose) {
        // The click that closed the panel was this click on the icon.
        outsideClosedAt_.reset();
        return;
    }
    outsideClosedAt_.reset();
    if (const auto icon = statusButtonScreenRect()) {
        rememberAnchor(*icon);
    } else {
        // Pointer (100, 20) gives the rectangle (98, 18, 4, 4).
        rememberAnchor(QRectF(pointer.x() - kPointerAnchorSize / 2,
                              pointer.y() - kPointerAnchorSize / 2, kPointerAnchorSize,
                              kPointerAnchorSize));
    }
    toggle();
}

void MenuController::removeEventMonitors() {
    panel_->setKeyMonitor({});
    if (clickMonitorInstalled_) {
        clicks_->stop();
        clickMonitorInstalled_ = false;
    }
    // deactivation_ only holds a connection when no click monitor could be installed.
    disconnect(deactivation_);
}

void MenuController::openWhenAnchored(int attempt) {
    // Starting from 0, attempts 0 to 39 retry 50 ms apart, so the panel opens without an anchor
    // after about 2 s.
    if (anchorRect() || attempt >= kMaxOpenAttempts) {
        open();
        return;
    }
    later(kRetryDelay, [attempt](MenuController& self) { self.openWhenAnchored(attempt + 1); });
}

void MenuController::waitForTray(std::function<void(bool found)> done) {
    pollTray(std::move(done), std::chrono::nanoseconds::zero());
}

void MenuController::pollTray(std::function<void(bool found)> done,
                              std::chrono::nanoseconds waited) {
    if (statusItem_->hasTray()) {
        done(true);
        return;
    }
    // The tray is checked at 0, 100, ..., 5000 ms, which is 51 looks, before done(false) is
    // called.
    if (waited >= kTrayWait) {
        done(false);
        return;
    }
    later(kTrayPoll, [done = std::move(done), waited](MenuController& self) {
        self.pollTray(done, waited + kTrayPoll);
    });
}

// MARK: - Size and place

void MenuController::scheduleRefit() {
    // Coalesces requests: any number made in one turn yield one refit. The flag is cleared before
    // refit, so a request made during it schedules a new one.
    if (refitPending_) {
        return;
    }
    refitPending_ = true;
    later(std::chrono::nanoseconds::zero(), [](MenuController& self) {
        self.refitPending_ = false;
        self.refit();
    });
}

void MenuController::refit() {
    QSizeF fitting = panel_->fittingSize();
    // A fitting size of 10 or less in either dimension keeps the window's current size; placement
    // still runs.
    if (fitting.width() > 10 && fitting.height() > 10) {
        // Only the height is capped; the width always comes from the content.
        if (const auto limit = heightLimit()) {
            fitting.setHeight(std::min(fitting.height(), *limit));
        }
        panel_->resize(fitting);
    }
    positionPanel();
}

std::optional<double> MenuController::heightLimit() const {
    if (const auto anchor = anchorRect()) {
        return Placement::panelMaximumHeight(anchor->rect, anchor->edge, anchor->available);
    }
    if (const auto screen = screens().primaryOrFirst()) {
        return Placement::panelMaximumHeight(screen->available);
    }
    return std::nullopt;
}

void MenuController::positionPanel() {
    // Uses the frame, so refit must resize before it positions.
    const QSizeF size = panel_->frame().size();
    if (const auto anchor = anchorRect()) {
        anchorRetries_ = 0;
        // Re-remembering records the icon's geometry and the screens as they are now, so
        // lastKnownAnchor keeps returning this rectangle until they change.
        rememberAnchor(anchor->rect);
        panel_->moveTo(Placement::panelOrigin(anchor->rect, anchor->edge, anchor->available, size));
        return;
    }
    // 20 retries 50 ms apart: about 1 s without an anchor before the panel goes to the corner.
    if (anchorRetries_ < kMaxAnchorRetries) {
        ++anchorRetries_;
        later(kRetryDelay, [](MenuController& self) { self.positionPanel(); });
        return;
    }
    // The counter stays: later placements without an anchor go to the corner at once.
    if (const auto screen = screens().primaryOrFirst()) {
        panel_->moveTo(Placement::panelCorner(screen->geometry, screen->available, size));
    }
}

std::optional<QRectF> MenuController::statusButtonScreenRect() const {
    return statusItem_->screenRect();
}

std::optional<QRectF> MenuController::lastKnownAnchor() const {
    const std::optional<QRectF> icon = statusButtonScreenRect();
    if (icon) {
        return icon;
    }
    // icon is none here, so a remembered anchor recorded while the icon had geometry counts as
    // stale, as it does when the screens differ.
    if (!lastAnchor_ || lastAnchor_->icon != icon || !(lastAnchor_->screens == screens())) {
        return std::nullopt;
    }
    return lastAnchor_->rect;
}

void MenuController::rememberAnchor(const QRectF& rect) {
    lastAnchor_ = RememberedAnchor{rect, statusButtonScreenRect(), screens()};
}

std::optional<QRectF> MenuController::openPanelFrame() const {
    if (!isOpen()) {
        return std::nullopt;
    }
    return panel_->frame();
}

std::optional<MenuController::Anchor> MenuController::anchorRect() const {
    const std::optional<QRectF> rect = lastKnownAnchor();
    if (!rect) {
        return std::nullopt;
    }
    // An anchor that lies on no screen, or at no edge of its screen's available area, gives no
    // anchor, and placement falls back to retries or the corner.
    const auto screen = screens().screenOf(*rect);
    if (!screen) {
        return std::nullopt;
    }
    const auto edge = Placement::anchorEdge(*rect, screen->available);
    if (!edge) {
        return std::nullopt;
    }
    return Anchor{*rect, *edge, screen->available};
}

ScreenLayout MenuController::screens() const {
    return screens_ ? screens_() : ScreenLayout::current();
}

// MARK: - Keys and clicks

bool MenuController::handleKeyDown(int key) {
    // A true result means the key is consumed.
    if (key != Qt::Key_Escape) {
        return false;
    }
    // Escape ends the editing of a text field and leaves the panel open.
    if (panel_->textFieldFocused()) {
        return false;
    }
    // A menu, a list or a dialog above the panel takes Escape itself: the innermost one closes.
    if (modalDepth_ > 0 || panel_->openPopups().any) {
        return false;
    }
    close();
    return true;
}

void MenuController::handleOutsideClick(QPointF pointer) {
    // While recording, during onboarding or with a modal above the panel, a click elsewhere never
    // closes it.
    if (!isOpen() || modalDepth_ > 0 || panel_->openPopups().modal) {
        return;
    }
    if (isRecording() || app_.panel().route() == MenuRoute::Onboarding) {
        return;
    }
    // The icon's own click toggles the panel.
    if (const auto icon = statusButtonScreenRect(); icon && icon->contains(pointer)) {
        return;
    }
    // Presses are seen everywhere, in the panel too, and on what it shows beside itself.
    if (panel_->frame().contains(pointer)) {
        return;
    }
    const auto beside = panel_->besideFrames();
    if (std::any_of(beside.begin(), beside.end(),
                    [&](const QRectF& frame) { return frame.contains(pointer); })) {
        return;
    }
    // Recorded so that statusTriggered can recognise a late report of this same click on the icon.
    outsideClosedAt_ = mainQueue_.clock()->now();
    close();
}

void MenuController::beginModal() {
    ++modalDepth_;
}

void MenuController::endModal() {
    // The depth never drops below zero, even after an unmatched endModal.
    if (modalDepth_ > 0) {
        --modalDepth_;
    }
}

void MenuController::later(std::chrono::nanoseconds delay,
                           std::function<void(MenuController&)> fn) {
    // The weak reference lets pending work lapse silently once the controller is gone.
    mainQueue_.asyncAfter(delay, [weak = weak_from_this(), fn = std::move(fn)] {
        if (const auto self = weak.lock()) {
            fn(*self);
        }
    });
}

}  // namespace velmora
