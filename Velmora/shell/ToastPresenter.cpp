/*
 * Turns the model's toast events into a placed, faded window. Each event is deferred onto the main
 * queue, then show() sets the surface's content, places it by the tray anchor (else the primary
 * screen's corner) clear of any open panel, fades it in and schedules hide(). hide() fades out and
 * schedules the window's removal. A generation counter and cancellable work items stop stale
 * timers from touching a newer toast, and deferred work checks a weak copy of alive_, so callbacks
 * running after destruction do nothing.
 */
#include "Velmora/shell/ToastPresenter.h"

#include <stdexcept>

#include "Velmora/core/model/AppState.h"
#include "Velmora/runtime/MainQueue.h"
#include "Velmora/shell/MenuController.h"
#include "Velmora/shell/Placement.h"
#include "platform/SerialQueue.h"

namespace velmora {

ToastPresenter::ToastPresenter(AppState& app, MainQueue& mainQueue,
                               std::unique_ptr<ToastSurface> surface, Anchor anchor,
                               std::function<ScreenLayout()> screens)
    : mainQueue_(mainQueue),
      surface_(std::move(surface)),
      anchor_(std::move(anchor)),
      screens_(std::move(screens)) {
    if (!surface_) {
        throw std::invalid_argument("ToastPresenter needs a surface");
    }
    // The model sends a toast from inside an operation that may go on to close the panel (a
    // switch does): the toast is placed for the panel as it is once the operation has ended.
    connect(&app, &AppState::transitions, this, [this](ToastEvent event) {
        // The weak copy expires with the presenter, so a queued show after destruction is skipped
        // instead of using a dangling `this`.
        mainQueue_.async([this, event, alive = std::weak_ptr(alive_)] {
            if (alive.lock()) {
                show(event);
            }
        });
    });
}

// Cancels both timers so neither calls hide() or orders the surface out after destruction.
ToastPresenter::~ToastPresenter() {
    if (dismissWork_) {
        dismissWork_->cancel();
    }
    if (orderOutWork_) {
        orderOutWork_->cancel();
    }
}

void ToastPresenter::show(ToastEvent event) {
    // Bumped first, so an order-out still pending from the previous toast's fade sees a different
    // generation and returns.
    ++generation_;
    current_ = event;
    // size_ must be set before placePanel(), which frames the window by it.
    size_ = surface_->setContent(event);
    placePanel();
    if (dismissWork_) {
        dismissWork_->cancel();
        dismissWork_.reset();
    }
    // A fade-out under way must not take the new toast off screen when it ends.
    if (orderOutWork_) {
        orderOutWork_->cancel();
        orderOutWork_.reset();
    }
    surface_->orderFront();
    surface_->fadeTo(1.0, kFadeSeconds);
    // Warming gets no dismiss timer; it stays until the next show() replaces it.
    if (event == ToastEvent::Warming) {
        return;
    }
    // Any other toast shown at t = 0 fades in by 0.18 s, hide() runs at 1.8 s and the window is
    // ordered out at about 1.98 s.
    dismissWork_ = std::make_shared<platform::WorkItem>([this, alive = std::weak_ptr(alive_)] {
        if (alive.lock()) {
            hide();
        }
    });
    mainQueue_.asyncAfter(kShownFor, dismissWork_);
}

void ToastPresenter::placePanel() {
    // Without a supplied layout function, Qt's current screens are read.
    const ScreenLayout layout = screens_ ? screens_() : ScreenLayout::current();
    if (const auto anchor = anchor_ ? anchor_() : std::nullopt) {
        // firstIntersecting falls back to the primary screen, so an anchor lying off every screen
        // still places on the primary's available area.
        if (const auto screen = layout.firstIntersecting(*anchor)) {
            const QPointF origin = Placement::toastOrigin(*anchor, screen->available, size_);
            surface_->setFrame(clearOfPanel(origin, screen->available), size_);
            return;
        }
    }
    // Reached with no anchor or no screen at all for it; with no primary either, setFrame is not
    // called and the window keeps its last frame.
    if (const auto screen = layout.primaryScreen()) {
        const QPointF origin =
            Placement::toastWithoutAnchor(screen->geometry, screen->available, size_);
        surface_->setFrame(clearOfPanel(origin, screen->available), size_);
    }
}

void ToastPresenter::keepClearOf(const std::shared_ptr<MenuController>& menu) {
    // Held weakly so the presenter never keeps the menu alive; once the menu is gone, the open
    // panel reads as none.
    setOpenPanel([weak = std::weak_ptr<MenuController>(menu)] {
        const auto controller = weak.lock();
        return controller ? controller->openPanelFrame() : std::nullopt;
    });
    // Only a toast on screen or fading is moved; with none, the next show() places it anyway.
    const auto placeShown = [this] {
        if (current_) {
            placePanel();
        }
    };
    connect(menu.get(), &MenuController::panelOpened, this, placeShown);
    connect(menu.get(), &MenuController::panelClosed, this, placeShown);
}

QPointF ToastPresenter::clearOfPanel(const QPointF& origin, const QRectF& available) const {
    const auto panel = openPanel_ ? openPanel_() : std::nullopt;
    return panel ? Placement::toastClearOf(origin, size_, *panel, available) : origin;
}

void ToastPresenter::hide() {
    // Runs from the dismiss timer or from a caller; either way the timer item is released.
    dismissWork_.reset();
    surface_->fadeTo(0.0, kFadeSeconds);
    // The generation at fade start is passed, so a show() during the fade turns the order-out into
    // a no-op.
    orderOutAfterFade(generation_);
}

void ToastPresenter::orderOutAfterFade(std::uint64_t generation) {
    // A second hide() during a fade replaces the pending order-out, restarting the 180 ms wait
    // from now.
    if (orderOutWork_) {
        orderOutWork_->cancel();
    }
    orderOutWork_ =
        std::make_shared<platform::WorkItem>([this, generation, alive = std::weak_ptr(alive_)] {
            if (!alive.lock() || generation != generation_) {
                return;
            }
            // current_ clears only once the window is off screen, so during the fade-out current()
            // still reports the event and panel open or close still moves it.
            orderOutWork_.reset();
            current_.reset();
            surface_->orderOut();
        });
    mainQueue_.asyncAfter(kFadeDuration, orderOutWork_);
}

}  // namespace velmora
